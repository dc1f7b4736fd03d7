// Opening a board the way the app does: reading it fresh from the server and starting its sync
// from that answer. Read-only viewers (a saved work, a work shown to the class) keep nothing on
// this machine, so their queue lives in memory.

import type { ApolloClient } from '@apollo/client';
import { MemoryQueue, type QueueStore } from '@veltra/classroom-kit/queue';
import type { BoardSync } from '@veltra/classroom-kit/sync';
import type { BoardInit } from '@veltra/classroom-kit/engine';

import { StudentBoardDocument, type BoardFieldsFragment } from '../../generated/gql/graphql';
import { openBoardSync } from '../board-sync';
import { boardInitOf, syncInitialOf } from './board-init';

/** The board as the server has it now (never from the cache); null when it has none. */
export async function readBoard(
  client: ApolloClient,
  boardId: string,
): Promise<BoardFieldsFragment | null> {
  const { data } = await client.query({
    query: StudentBoardDocument,
    variables: { id: boardId },
    fetchPolicy: 'network-only',
  });
  return data?.board ?? null;
}

/** A sync for a board read from the query, not started; the durable queue unless one is given. */
export function createBoardSync(
  board: BoardFieldsFragment,
  queue?: QueueStore,
  stageBaseSeq?: () => number,
): BoardSync {
  return openBoardSync(board.id, {
    initial: syncInitialOf(board),
    ...(queue ? { queue } : {}),
    ...(stageBaseSeq ? { stageBaseSeq } : {}),
  });
}

export interface WorkViewer {
  board: BoardFieldsFragment;
  init: BoardInit;
  sync: BoardSync;
}

/** Opens a board to look at only: read again, synced with a queue that never reaches the disk. */
export async function workViewer(client: ApolloClient, boardId: string): Promise<WorkViewer> {
  const board = await readBoard(client, boardId);
  if (!board) throw new Error(`board ${boardId} not found`);
  const sync = createBoardSync(board, new MemoryQueue());
  sync.start();
  return { board, init: boardInitOf(board), sync };
}

export function closeWorkViewer(viewer: WorkViewer): void {
  viewer.sync.stop();
}
