// Which class boards' queued offline work may be thrown away when a schedule arrives. Work is
// discarded only on positive evidence that its class ended: today's list shows that very session
// as ended. A session missing from today's list proves nothing (a class from yesterday, a list the
// server cut short, a channel class addressed another way), so its drawings wait.

import type { LessonEntry } from './rules';

/** The boards (board id → class session id) whose sessions today's list reports ended. */
export function discardableBoards(
  boardSessions: Readonly<Record<string, string>>,
  lessons: readonly { entry: LessonEntry }[],
): string[] {
  const ended = new Set<string>();
  const live = new Set<string>();
  for (const { entry } of lessons) {
    if (!entry.sessionId) continue;
    (entry.state === 'ENDED' ? ended : live).add(entry.sessionId);
  }
  return Object.entries(boardSessions)
    .filter(([, sessionId]) => ended.has(sessionId) && !live.has(sessionId))
    .map(([boardId]) => boardId);
}
