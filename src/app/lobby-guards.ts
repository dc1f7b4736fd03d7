// The two guards that keep a waiting entry honest. The server has no heartbeat for waiting entries,
// so the app leaves its entry on every way out; and the server closes entries without telling the
// student (a removal, a locked room), so the app looks now and then.

import type { ApolloClient } from '@apollo/client';
import { print } from 'graphql';
import { useEffect, useRef } from 'react';
import { errorReason, newRequestId } from '../api/graphql';
import { REQUEST_ID_HEADER } from '../api/client/request-id';
import { ClassroomLeaveLobbyDocument, ClassroomRoomEntryDocument } from '../generated/gql/graphql';
import { isGoneError, lobbyCheckOf, type LobbyCheck } from '../lib/links/lobby-checks';
import { watchLobby } from '../lib/links/lobby-watch';
import { browserAuthHeadersNow, GRAPHQL_URL, IN_DESKTOP_HOST } from '../lib/shell';
import { systemTimers } from '../lib/timers';
import { heldEntryId, useLobby } from './lobby-store';

export { heldEntryId } from './lobby-store';

const LEAVE_LOBBY_QUERY = print(ClassroomLeaveLobbyDocument);

/**
 * The web edition's way out of a closing page: a keep-alive request that outlives it, with the
 * auth headers read synchronously. Nothing is sent without a stored token.
 */
export function sendLeaveLobbyBeacon(entryId: string, send: typeof fetch = fetch): boolean {
  const auth = browserAuthHeadersNow();
  if (!auth) return false;
  void send(GRAPHQL_URL, {
    method: 'POST',
    keepalive: true,
    credentials: 'omit',
    headers: {
      ...auth,
      'Content-Type': 'application/json',
      'X-Requested-With': 'veltra',
      [REQUEST_ID_HEADER]: newRequestId(),
    },
    body: JSON.stringify({
      operationName: 'ClassroomLeaveLobby',
      query: LEAVE_LOBBY_QUERY,
      variables: { entryId },
    }),
  }).catch(() => undefined);
  return true;
}

// Screens of each subject on screen now: a screen rebuilt at once for the same subject is no exit.
const screensOf = new Map<string, number>();

function countScreen(subjectId: string, change: 1 | -1): void {
  screensOf.set(subjectId, (screensOf.get(subjectId) ?? 0) + change);
}

/** Leaves the subject's held entry once when its screen goes away or the page closes. */
export function useLeaveLobbyOnExit(
  subjectId: string,
  leave: (entryId: string) => Promise<unknown>,
): (entryId: string) => void {
  const latest = useRef(leave);
  latest.current = leave;
  useEffect(() => {
    countScreen(subjectId, 1);
    const onPageHide = (event: PageTransitionEvent) => {
      const entryId = heldEntryId(subjectId);
      // A page kept in the back/forward cache comes back still waiting.
      if (!event.persisted && entryId) sendLeaveLobbyBeacon(entryId);
    };
    if (!IN_DESKTOP_HOST) window.addEventListener('pagehide', onPageHide);
    return () => {
      window.removeEventListener('pagehide', onPageHide);
      countScreen(subjectId, -1);
      setTimeout(() => {
        if ((screensOf.get(subjectId) ?? 0) > 0) return;
        const entryId = heldEntryId(subjectId);
        if (!entryId) return;
        useLobby.getState().drop(subjectId);
        latest.current(entryId).catch(() => undefined);
      }, 0);
    };
  }, [subjectId]);
  return useLobby.getState().markLeft;
}

export interface LobbyVars {
  subjectId: string;
  sessionId: string | null;
  entryId: string | null;
}

/** One look at the class: whether the held entry still waits, expired, or is gone for good. */
export async function askLobby(client: ApolloClient, vars: LobbyVars): Promise<LobbyCheck> {
  try {
    const { data } = await client.query({
      query: ClassroomRoomEntryDocument,
      variables: { subjectId: vars.subjectId, sessionId: vars.sessionId },
      fetchPolicy: 'network-only',
    });
    return lobbyCheckOf(data ? data.roomEntry : undefined);
  } catch (error) {
    return isGoneError(errorReason(error)) ? 'gone' : 'waiting';
  }
}

export interface LobbyGone {
  client: ApolloClient;
  /** An entry is held and the student is not in class. */
  active: boolean;
  vars: LobbyVars;
  onGone: () => void;
  onExpired: () => void;
}

export function useLobbyGone({ client, active, vars, onGone, onExpired }: LobbyGone): void {
  const handlers = useRef({ onGone, onExpired });
  handlers.current = { onGone, onExpired };
  const { subjectId, sessionId, entryId } = vars;
  useEffect(() => {
    if (!active) return;
    // Each entry is watched afresh: its expiry is reported once.
    return watchLobby({
      ask: () => askLobby(client, { subjectId, sessionId, entryId }),
      isHidden: () => document.hidden,
      onGone: () => handlers.current.onGone(),
      onExpired: () => handlers.current.onExpired(),
      timers: systemTimers,
    });
  }, [active, client, subjectId, sessionId, entryId]);
}
