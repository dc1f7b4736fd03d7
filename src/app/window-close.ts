// Closing the window in class leaves the class first, unless the focus lock is on: then the window
// stays open, because destroying it now would break the lock.

import { useEffect, useRef } from 'react';
import { onWindowCloseRequested } from '../lib/shell';

export const CLOSE_LEAVE_MS = 1500;

export interface CloseView {
  locked: boolean;
  focus: string;
}

export const closeBlocked = (view: CloseView): boolean => view.locked || view.focus === 'locking';

/** Waits for `leave` at most `ms`, ignoring its failure: the server notices a departure anyway. */
export function leaveWithin(leave: () => Promise<unknown>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    leave()
      .catch(() => undefined)
      .finally(() => {
        clearTimeout(timer);
        resolve();
      });
  });
}

/** The answer to a close request: true keeps the window open. */
export async function answerCloseRequest(
  sessionId: string,
  view: () => CloseView,
  leave: (sessionId: string) => Promise<unknown>,
): Promise<boolean> {
  // The focus state counts at the moment of the request.
  if (closeBlocked(view())) return true;
  await leaveWithin(() => leave(sessionId), CLOSE_LEAVE_MS);
  return false;
}

export function useLeaveOnWindowClose(
  sessionId: string | null,
  view: () => CloseView,
  leave: (sessionId: string) => Promise<unknown>,
): void {
  const latest = useRef({ view, leave });
  latest.current = { view, leave };
  useEffect(() => {
    if (!sessionId) return;
    return onWindowCloseRequested(() =>
      answerCloseRequest(
        sessionId,
        () => latest.current.view(),
        (id) => latest.current.leave(id),
      ),
    );
  }, [sessionId]);
}
