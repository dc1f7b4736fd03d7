// Board work drawn offline that still waits to be sent, as the home screen sees it: which class
// boards have queued work, and throwing away the work of classes that are over. A class board is
// one recorded in the local map of class boards to their class sessions; the student's own
// workspace is not in it and is never thrown away here.

import { pruneQueued, queueSummary } from '@veltra/classroom-kit/queue';
import { jsonMirror, type KeyValueStorage } from '../storage';
import { mirroredBoards, OP_MIRROR, pruneMirror, type HostOpMirror } from '../op-mirror';
import { discardableBoards } from './offline-boards';
import type { LessonEntry } from './rules';

export const BOARD_SESSIONS_KEY = 'veltra-board-sessions';

/** The queued board work of this machine: the web view's queue and the host's mirror of it. */
export interface OfflineBoardQueue {
  /** Boards that still hold queued work; none when the queue cannot be read. */
  boards(): Promise<string[]>;
  /** Drops every queued operation of these boards, in the queue and in the mirror. */
  discard(boardIds: readonly string[]): Promise<void>;
}

/** The class boards (board id → class session id); anything unusable reads as none. */
export function boardSessions(storage: () => KeyValueStorage | null): Record<string, string> {
  const raw = jsonMirror(storage, BOARD_SESSIONS_KEY).read();
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return {};
  return Object.fromEntries(
    Object.entries(raw).filter(
      (entry): entry is [string, string] => typeof entry[1] === 'string' && entry[1] !== '',
    ),
  );
}

/** The queue of the board kit, with the desktop host's mirror when there is one. */
export function kitBoardQueue(
  mirror: HostOpMirror | null = OP_MIRROR,
  factory: IDBFactory | undefined = globalThis.indexedDB,
): OfflineBoardQueue {
  return {
    async boards() {
      const [queued, mirrored] = await Promise.all([queueSummary(factory), mirroredBoards(mirror)]);
      return [...new Set([...queued.map(({ boardId }) => boardId), ...mirrored])];
    },
    async discard(boardIds) {
      const drop = new Set(boardIds);
      const keep = (board: string) => !drop.has(board);
      await Promise.all([pruneQueued(keep, factory), pruneMirror(keep, mirror)]);
    },
  };
}

/**
 * Throws away the queued work of class boards whose class today's list reports ended, and tells
 * whether any class board still has work waiting. Failures to reach the queue read as nothing
 * waiting: the reminder is a courtesy, and unsent work is never dropped because of them.
 */
export async function settleOfflineBoards(
  queue: OfflineBoardQueue,
  sessions: Readonly<Record<string, string>>,
  lessons: readonly { entry: LessonEntry }[],
): Promise<boolean> {
  try {
    const ended = discardableBoards(sessions, lessons);
    if (ended.length > 0) await queue.discard(ended);
    return await classBoardsWaiting(queue, sessions);
  } catch {
    return false;
  }
}

/** Whether any class board still has queued work (sending may be under way). */
export async function classBoardsWaiting(
  queue: OfflineBoardQueue,
  sessions: Readonly<Record<string, string>>,
): Promise<boolean> {
  try {
    return (await queue.boards()).some((board) => board in sessions);
  } catch {
    return false;
  }
}
