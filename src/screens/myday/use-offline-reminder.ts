// The reminder about board work drawn offline that still waits to be sent. Each schedule that
// arrives first throws away the work of classes that are over (the schedule shows them ended, or
// the server says so of a class the schedule does not show); while class boards still hold work
// the reminder stays and is checked again, since sending may be under way.

import type { ApolloClient } from '@apollo/client';
import { useApolloClient } from '@apollo/client/react';
import { useEffect, useState } from 'react';
import { ClassroomMyCardSummaryDocument } from '../../generated/gql/graphql';
import {
  boardSessions,
  classBoardsWaiting,
  kitBoardQueue,
  settleOfflineBoards,
  type OfflineBoardQueue,
} from '../../lib/myday/board-queue';
import type { Lesson } from '../../lib/myday/schedule';

export const UNSENT_RECHECK_MS = 2000;

let appQueue: OfflineBoardQueue | null = null;
const boardQueue = (): OfflineBoardQueue => (appQueue ??= kitBoardQueue());

const localStorageOrNull = (): Storage | null =>
  typeof window === 'undefined' ? null : window.localStorage;

/** The server keeps a record only of classes that are over: having one is its word for it. */
async function sessionEndedOnServer(client: ApolloClient, sessionId: string): Promise<boolean> {
  const { data } = await client.query({
    query: ClassroomMyCardSummaryDocument,
    variables: { sessionId },
    fetchPolicy: 'network-only',
  });
  return Boolean(data?.mySessionRecord);
}

/** True while class boards still hold unsent work; `lessons` is null until a schedule is loaded. */
export function useOfflineReminder(lessons: readonly Lesson[] | null): boolean {
  const client = useApolloClient();
  const [waiting, setWaiting] = useState(false);
  useEffect(() => {
    if (!lessons) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const queue = boardQueue();
    const sessions = boardSessions(localStorageOrNull);
    const show = (left: boolean): void => {
      if (!live) return;
      setWaiting(left);
      if (left) timer = setTimeout(recheck, UNSENT_RECHECK_MS);
    };
    const recheck = (): void => void classBoardsWaiting(queue, sessions).then(show);
    const endedOnServer = (sessionId: string) => sessionEndedOnServer(client, sessionId);
    void settleOfflineBoards(queue, sessions, lessons, endedOnServer).then(show);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [client, lessons]);
  return waiting;
}
