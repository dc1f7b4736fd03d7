// Board work still queued on this machine: which boards have some, the class boards remembered
// for the clean-up of finished lessons, and sending it from anywhere in the app without opening
// the class.

import type { ApolloClient } from '@apollo/client';
import { pb } from '@veltra/classroom-kit/board';
import { defaultQueue, queueSummary } from '@veltra/classroom-kit/queue';
import { BoardSync, type SyncState } from '@veltra/classroom-kit/sync';

import type { BoardFieldsFragment } from '../../generated/gql/graphql';
import { BOARD_SESSIONS_KEY, boardSessions, kitBoardQueue } from '../myday/board-queue';
import { mirroredBoards, OP_MIRROR } from '../op-mirror';
import { COLLAB_URL, collabProtocols, IN_DESKTOP_HOST } from '../shell';
import { jsonMirror, type KeyValueStorage } from '../storage';
import { createBoardSync, readBoard } from './board-open';

export const FLUSH_MAX_MS = 120_000;
export const FLUSH_ONLY_REFUSAL = 'kết nối chỉ xả không đọc nội dung';

const localStorageOrNull = (): KeyValueStorage | null =>
  typeof window === 'undefined' ? null : window.localStorage;

/** Remembers which lesson a class board belongs to (never a student's own work). */
export function rememberBoardSession(
  boardId: string,
  sessionId: string,
  storage: () => KeyValueStorage | null = localStorageOrNull,
): void {
  const known = boardSessions(storage);
  if (known[boardId] === sessionId) return;
  jsonMirror(storage, BOARD_SESSIONS_KEY).write({ ...known, [boardId]: sessionId });
}

/** Board id → number of pages with queued operations (at least 1). */
export async function localPendingPages(
  factory: IDBFactory | undefined = globalThis.indexedDB,
): Promise<Record<string, number>> {
  const [queued, mirrored] = await Promise.all([queueSummary(factory), mirroredBoards(OP_MIRROR)]);
  const pages: Record<string, number> = {};
  for (const board of queued) pages[board.boardId] = Math.max(1, board.pageIds.length);
  for (const boardId of mirrored) pages[boardId] ??= 1;
  return pages;
}

/** A sync that only sends this board's queue; it never reads the board's content. */
export function createFlushSync(boardId: string): BoardSync {
  const refuse = () => Promise.reject(new Error(FLUSH_ONLY_REFUSAL));
  return new BoardSync({
    boardId,
    url: COLLAB_URL,
    protocols: collabProtocols,
    fetchOps: refuse,
    fetchSnapshot: refuse,
    flushOnly: true,
    queue: defaultQueue(boardId, { sole: IN_DESKTOP_HOST, mirror: OP_MIRROR }),
  });
}

/** What a drain of queued work needs; the app's by default. */
export interface DrainDeps {
  boards(): Promise<string[]>;
  /** The board as the server has it now; null when it cannot be read. */
  readBoard(boardId: string): Promise<BoardFieldsFragment | null>;
  open(
    board: BoardFieldsFragment,
  ): Pick<BoardSync, 'start' | 'stop' | 'subscribe' | 'getState' | 'attach'>;
  /** Drops the queued work of boards whose lesson is over. */
  discard(boardIds: readonly string[]): Promise<void>;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const draining = new Map<string, () => void>();

/** Stops a drain of this board (the room then sends the same queue with its own sync). */
export function stopDraining(boardId: string): void {
  draining.get(boardId)?.();
}

/** Nothing left to send: online with nothing pending, or closed for good. */
export function drained(state: Pick<SyncState, 'status' | 'pending'>): boolean {
  return state.status === 'closed' || (state.status === 'online' && state.pending === 0);
}

/**
 * Sends the queued work of every board on this machine that is not already being sent: each
 * board is read again (skipped on failure: the next start retries), then synced until it is
 * online with nothing pending, it closes, or `maxMs` pass. A board whose lesson is over can never
 * accept its work, so that work is dropped instead.
 */
export async function flushPendingWork(
  deps: DrainDeps,
  maxMs: number = FLUSH_MAX_MS,
): Promise<void> {
  const boards = (await deps.boards().catch(() => [])).filter((id) => !draining.has(id));
  await Promise.all(
    boards.map(async (boardId) => {
      const board = await deps.readBoard(boardId).catch(() => null);
      if (!board) return;
      if (board.closedAt) {
        await deps.discard([boardId]).catch(() => undefined);
        return;
      }
      if (draining.has(boardId)) return;
      await drain(deps, boardId, board, maxMs);
    }),
  );
}

function drain(
  deps: DrainDeps,
  boardId: string,
  board: BoardFieldsFragment,
  maxMs: number,
): Promise<void> {
  return new Promise((resolve) => {
    const sync = deps.open(board);
    let unsubscribe: () => void = () => undefined;
    const timer = deps.setTimeout(() => finish(), maxMs);
    const finish = () => {
      if (!draining.has(boardId)) return;
      draining.delete(boardId);
      deps.clearTimeout(timer);
      unsubscribe();
      sync.stop();
      resolve();
    };
    draining.set(boardId, finish);
    // The server says the lesson is over, in its greeting or by refusing an operation: what is
    // queued can never be accepted.
    let ending = false;
    const over = () => {
      if (ending) return;
      ending = true;
      void deps
        .discard([boardId])
        .catch(() => undefined)
        .finally(finish);
    };
    sync.attach({
      onReject: (_opId, reason) => {
        if (reason === pb.RejectReason.BOARD_CLOSED) over();
      },
    });
    unsubscribe = sync.subscribe((state) => {
      if (state.boardClosed) over();
      else if (drained(state)) finish();
    });
    sync.start();
  });
}

/** The app's drain: its queue and mirror, the board query, and the app's sync. */
export function appDrainDeps(client: ApolloClient): DrainDeps {
  const queue = kitBoardQueue();
  return {
    boards: () => queue.boards(),
    readBoard: (id) => readBoard(client, id),
    open: (board) => createBoardSync(board),
    discard: (ids) => queue.discard(ids),
    setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
    clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}
