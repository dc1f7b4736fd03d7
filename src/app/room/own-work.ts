// The student's own work for the whole class: asked for until the server gives it, synced with the
// durable queue, and drained for a while after the student leaves so that the last strokes reach
// the server (what is still queued then goes out at the next start of the app).

import type { ApolloClient } from '@apollo/client';
import { WorkspaceController } from '@veltra/classroom-kit/engine';
import type { BoardSync } from '@veltra/classroom-kit/sync';
import { useEffect, useRef, useState } from 'react';

import {
  StudentEnsureWorkspaceDocument,
  type BoardFieldsFragment,
} from '../../generated/gql/graphql';
import { createBoardSync } from '../../lib/collab/board-open';
import { boardInitOf } from '../../lib/collab/board-init';
import { drained, stopDraining } from '../../lib/collab/pending-work';
import { EXPIRED_CLOSE } from './class-board';
import { ENSURE_RETRY_MS, WORK_DRAIN_MS } from './views';

type DrainTimers = Pick<typeof globalThis, 'setTimeout' | 'clearTimeout'>;

/**
 * Keeps a connection until it has sent everything, closed, or `maxMs` passed, then stops it.
 */
export function drainWork(
  sync: Pick<BoardSync, 'getState' | 'subscribe' | 'stop'>,
  maxMs: number = WORK_DRAIN_MS,
  timers: DrainTimers = globalThis,
): void {
  if (drained(sync.getState())) {
    sync.stop();
    return;
  }
  const finish = () => {
    timers.clearTimeout(timer);
    unsubscribe();
    sync.stop();
  };
  const timer = timers.setTimeout(finish, maxMs);
  const unsubscribe = sync.subscribe((state) => {
    if (drained(state)) finish();
  });
}

async function ensureWorkspace(
  client: ApolloClient,
  sessionId: string,
): Promise<BoardFieldsFragment | null> {
  try {
    const { data } = await client.query({
      query: StudentEnsureWorkspaceDocument,
      variables: { sessionId },
      fetchPolicy: 'network-only',
    });
    return data?.ensureWorkspace ?? null;
  } catch {
    return null;
  }
}

export interface OwnWorkOptions {
  client: ApolloClient;
  sessionId: string;
  viewerId: string;
  onExpired: () => void;
}

/** The work controller once the work exists; null while it is being asked for. */
export function useOwnWork(options: OwnWorkOptions): WorkspaceController | null {
  const latest = useRef(options);
  latest.current = options;
  const [controller, setController] = useState<WorkspaceController | null>(null);

  useEffect(() => {
    let alive = true;
    let retry: ReturnType<typeof setTimeout> | undefined;
    let work: WorkspaceController | null = null;
    const start = (board: BoardFieldsFragment) => {
      // One connection per board: a drain left from an earlier start gives its queue over.
      stopDraining(board.id);
      const sync = createBoardSync(board);
      sync.subscribe((state) => {
        if (state.status === 'closed' && state.closed?.code === EXPIRED_CLOSE)
          latest.current.onExpired();
      });
      sync.start();
      work = new WorkspaceController({
        sync,
        initial: boardInitOf(board),
        viewerId: latest.current.viewerId,
      });
      setController(work);
    };
    const ask = async () => {
      const board = await ensureWorkspace(latest.current.client, options.sessionId);
      if (!alive) return;
      if (board) start(board);
      else retry = setTimeout(() => void ask(), ENSURE_RETRY_MS);
    };
    void ask();
    return () => {
      alive = false;
      clearTimeout(retry);
      if (!work) return;
      work.dispose();
      drainWork(work.sync);
    };
  }, [options.sessionId]);

  return controller;
}
