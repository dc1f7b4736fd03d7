// Polling of the day's schedule: one read per interval, the interval taken from the latest answer,
// nothing while the page is hidden and one read at once when it shows again.

import { systemTimers, type TimerHandle, type Timers } from '../timers';

/** The page's visibility as far as polling cares; the registration returns its removal. */
export interface PageVisibility {
  hidden(): boolean;
  onChange(fn: () => void): () => void;
}

export const documentVisibility: PageVisibility = {
  hidden: () => typeof document !== 'undefined' && document.hidden,
  onChange(fn) {
    if (typeof document === 'undefined') return () => undefined;
    document.addEventListener('visibilitychange', fn);
    return () => document.removeEventListener('visibilitychange', fn);
  },
};

export interface SchedulePollOptions {
  /** Reads the schedule again; its failure is the caller's to show. */
  read: () => Promise<unknown>;
  /** The interval the latest answer asks for. */
  intervalMs: () => number;
  timers?: Timers;
  page?: PageVisibility;
}

export interface SchedulePoll {
  /** A new answer arrived (from any read): the next poll is one interval from now. */
  answered(): void;
  dispose(): void;
}

export function createSchedulePoll({
  read,
  intervalMs,
  timers = systemTimers,
  page = documentVisibility,
}: SchedulePollOptions): SchedulePoll {
  let timer: TimerHandle | null = null;
  let reading = false;
  let disposed = false;

  const stop = (): void => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };

  const arm = (): void => {
    stop();
    if (disposed || page.hidden()) return;
    timer = timers.setTimeout(poll, intervalMs());
  };

  // The next poll is armed when the read settles, so a slow or failing read never overlaps the next.
  function poll(): void {
    timer = null;
    reading = true;
    const settled = (): void => {
      reading = false;
      arm();
    };
    void read().then(settled, settled);
  }

  const unlisten = page.onChange(() => {
    if (page.hidden()) stop();
    else if (timer === null && !reading) poll();
  });
  arm();

  return {
    answered: arm,
    dispose() {
      disposed = true;
      stop();
      unlisten();
    },
  };
}
