// The session read shared by every route that needs to know who is signed in, and what happens
// when the server answers that nobody is.

import { useQuery } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, type ReactNode } from 'react';
import { ClassroomMeDocument, type ClassroomMeQuery } from '../generated/gql/graphql';
import { Boot, BootError } from './boot/views';
import { useJoinLink } from './join-link';
import { joinSignedOutOf, signedOutOf } from './signed-out';
import { forgetTokenHere, systemExitDeps, type SessionExitDeps } from './sign-out';
import { useClassroom } from './store';

export type Viewer = NonNullable<ClassroomMeQuery['me']>;

export interface SessionRead {
  data: ClassroomMeQuery | undefined;
  loading: boolean;
  error: unknown;
  viewer: Viewer | null;
  /** Finished, without error, with data, and nobody signed in. */
  lost: boolean;
  retry: () => void;
}

/**
 * The reason must come in the same answer as `me`: once the token is deleted a later question
 * would find nothing. The token clean-up may finish after the screen has redirected, so it never
 * overwrites a reason already in the store (one from a GraphQL error or a socket close).
 */
export async function settleLostSession(
  reason: string | null | undefined,
  deps: SessionExitDeps = systemExitDeps,
): Promise<void> {
  const ended = joinSignedOutOf(reason);
  const joinLink = useJoinLink.getState();
  if (ended && !joinLink.link?.ended) joinLink.end(ended, '');
  const token = await deps.getToken().catch(() => null);
  if (!ended) {
    const signedOut = signedOutOf(reason) ?? (token ? 'EXPIRED' : null);
    const store = useClassroom.getState();
    if (signedOut && !store.signedOut) store.setSignedOut(signedOut);
  }
  // The one way a token leaves this machine: tried until it is really gone.
  if (token) await forgetTokenHere(deps);
}

export function useSessionRead(): SessionRead {
  const { data, loading, error, refetch } = useQuery(ClassroomMeDocument, {
    fetchPolicy: 'cache-first',
  });
  const lost = !loading && !error && data !== undefined && data.me === null;
  useEffect(() => {
    if (lost) void settleLostSession(data?.signedOutReason);
  }, [lost, data]);
  return {
    data,
    loading,
    error,
    viewer: data?.me ?? null,
    lost,
    retry: () => void refetch().catch(() => undefined),
  };
}

/** Where to go without a session: the join screen's "ended" view, or sign-in. */
export function loggedOutPath(
  data: { signedOutReason?: string | null } | undefined,
): '/j' | '/dang-nhap' {
  const ended = joinSignedOutOf(data?.signedOutReason) ?? useJoinLink.getState().link?.ended;
  return ended ? '/j' : '/dang-nhap';
}

/** Replaces the current address, after an optional step that must happen first. */
export function LeaveTo({ to, before }: { to: string; before?: () => void }) {
  const navigate = useNavigate();
  useEffect(() => {
    before?.();
    void navigate({ to, replace: true });
    // Runs once: the screen is on its way out.
  }, []);
  return <Boot />;
}

/** Draws `children` with the viewer, or waits, fails, or sends the user to sign in. */
export function SignedIn({
  path,
  children,
}: {
  path: string;
  children: (viewer: Viewer) => ReactNode;
}) {
  const session = useSessionRead();
  if (session.data === undefined) {
    if (session.error) return <BootError error={session.error} retry={session.retry} />;
    return <Boot />;
  }
  if (!session.viewer) {
    return (
      <LeaveTo
        to={loggedOutPath(session.data)}
        before={() => useClassroom.getState().setReturnTo(path)}
      />
    );
  }
  return children(session.viewer);
}
