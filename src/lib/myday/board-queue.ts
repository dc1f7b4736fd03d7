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

/** Whether the server says the class session is over; false when it cannot tell. */
export type EndedOnServer = (sessionId: string) => Promise<boolean>;

const neverSaid: EndedOnServer = () => Promise.resolve(false);

/**
 * Throws away the queued work of class boards whose class is over, and tells whether any class
 * board still has work waiting. Only positive evidence counts: today's list shows that session
 * ended, or, for a session today's list does not show (yesterday's class, a link session), the
 * server says it ended. Failures to reach the queue read as nothing waiting: the reminder is a
 * courtesy, and unsent work is never dropped because of them.
 */
export async function settleOfflineBoards(
  queue: OfflineBoardQueue,
  sessions: Readonly<Record<string, string>>,
  lessons: readonly { entry: LessonEntry }[],
  endedOnServer: EndedOnServer = neverSaid,
): Promise<boolean> {
  try {
    const ended = discardableBoards(sessions, lessons);
    if (ended.length > 0) await queue.discard(ended);
    const waiting = (await queue.boards()).filter((board) => board in sessions);
    const listed = new Set(lessons.map(({ entry }) => entry.sessionId));
    const unlisted = waiting.filter((board) => !listed.has(sessions[board]));
    const over = await boardsEndedOnServer(unlisted, sessions, endedOnServer);
    if (over.length > 0) await queue.discard(over);
    return waiting.length > over.length;
  } catch {
    return false;
  }
}

async function boardsEndedOnServer(
  boards: readonly string[],
  sessions: Readonly<Record<string, string>>,
  endedOnServer: EndedOnServer,
): Promise<string[]> {
  const answers = await Promise.all(
    boards.map((board) => endedOnServer(sessions[board] ?? '').catch(() => false)),
  );
  return boards.filter((_, index) => answers[index]);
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
