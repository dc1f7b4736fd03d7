// The two ways a session ends on this machine, signing out and losing it, share one rule: the
// session token must really be gone before the sign-in screen shows. While it cannot be deleted the
// app keeps trying and says so over the current screen, instead of pretending the machine is free.

import type { ApolloClient } from '@apollo/client';
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { create } from 'zustand';
import { ClassroomLogoutDocument } from '../generated/gql/graphql';
import { forgetToken } from '../lib/signin/forget-token';
import { getToken, setToken } from '../lib/shell';
import { useJoinLink } from './join-link';
import { LEGACY_PATHS } from './paths';
import { unlockAll } from './pending-wiring';
import { useClassroom } from './store';
import './sign-out.css';

/** The parts of the machine a session's end touches; tests replace them. */
export interface SessionExitDeps {
  getToken: () => Promise<string | null>;
  setToken: (token: null) => Promise<void>;
  /** Releases the focus lock (harmless outside class). */
  unlock: () => Promise<void>;
  sleep: (ms: number) => Promise<void>;
  now: () => Date;
}

export const systemExitDeps: SessionExitDeps = {
  getToken,
  setToken,
  unlock: unlockAll,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  now: () => new Date(),
};

interface SessionExitState {
  /** A sign-out is running; a second one is ignored. */
  leaving: boolean;
  /** Deleting the token failed at least once and is being tried again. */
  stuck: boolean;
}

export const useSessionExit = create<SessionExitState>()(() => ({ leaving: false, stuck: false }));

/** Deletes the token, showing the "not signed out yet" cover for as long as that fails. */
export async function forgetTokenHere(deps: SessionExitDeps): Promise<void> {
  try {
    await forgetToken({ ...deps, onRetry: () => useSessionExit.setState({ stuck: true }) });
  } finally {
    useSessionExit.setState({ stuck: false });
  }
}

export interface SignOutTarget {
  client: ApolloClient;
  toLogin: () => void;
}

/**
 * Signs this machine out. The server is told first but its answer does not matter: without network
 * the session is still removed from the machine. Nothing after the token deletion runs before the
 * token is confirmed gone, and no banner shows afterwards.
 */
export async function signOut(
  { client, toLogin }: SignOutTarget,
  deps: SessionExitDeps = systemExitDeps,
): Promise<void> {
  if (useSessionExit.getState().leaving) return;
  useSessionExit.setState({ leaving: true });
  try {
    await client.mutate({ mutation: ClassroomLogoutDocument }).catch(() => undefined);
    await deps.unlock().catch(() => undefined);
    await forgetTokenHere(deps);
    useClassroom.getState().reset();
    useJoinLink.getState().clear();
    await client.clearStore().catch(() => undefined);
    toLogin();
  } finally {
    useSessionExit.setState({ leaving: false });
  }
}

/** The sign-out action of the home screens' top bar and the link-session home. */
export function useLogout(): { leaving: boolean; logout: () => Promise<void> } {
  const client = useApolloClient();
  const navigate = useNavigate();
  const leaving = useSessionExit((state) => state.leaving);
  const logout = useCallback(
    () => signOut({ client, toLogin: () => void navigate({ to: LEGACY_PATHS.login }) }),
    [client, navigate],
  );
  return { leaving, logout };
}

/** Covers the screen while this machine still holds a token it was told to forget. */
export function SignOutCover() {
  const { t } = useTranslation();
  const stuck = useSessionExit((state) => state.stuck);
  if (!stuck) return null;
  return (
    <div className="sign-out-cover" role="alert">
      <h2>{t('s15.forgetting')}</h2>
      <p>{t('s15.forgetFailed')}</p>
    </div>
  );
}
