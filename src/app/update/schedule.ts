// The one update schedule of the page, however often the banner mounts: the first check 10 s
// after start (also before sign-in), then one every 10 minutes, and the host's progress events
// fed to the store. Only inside the desktop host.

import { IN_DESKTOP_HOST, onUpdateProgress, type UpdateProgress } from '../../lib/shell';
import { systemTimers, type TimerHandle, type Timers } from '../../lib/timers';
import { useUpdate, type UpdateStore } from './update-store';

export const FIRST_CHECK_MS = 10_000;
export const CHECK_EVERY_MS = 600_000;

export interface ScheduleDeps {
  inHost: boolean;
  store: UpdateStore;
  timers: Timers;
  onProgress: (cb: (progress: UpdateProgress) => void) => () => void;
}

/** A reference-counted schedule: the first start begins it, the last release ends it. */
export function createUpdateSchedule(deps: ScheduleDeps): () => () => void {
  let users = 0;
  let stop: (() => void) | null = null;

  const begin = (): (() => void) => {
    const { store, timers } = deps;
    const check = () => void store.getState().check();
    const unsubscribe = deps.onProgress((progress) => store.getState().applyProgress(progress));
    let every: TimerHandle | null = null;
    const first = timers.setTimeout(() => {
      check();
      every = timers.setInterval(check, CHECK_EVERY_MS);
    }, FIRST_CHECK_MS);
    return () => {
      timers.clearTimeout(first);
      if (every !== null) timers.clearInterval(every);
      unsubscribe();
    };
  };

  return () => {
    if (!deps.inHost) return () => undefined;
    users += 1;
    if (users === 1) stop = begin();
    let released = false;
    return () => {
      if (released) return;
      released = true;
      users -= 1;
      if (users === 0) {
        stop?.();
        stop = null;
      }
    };
  };
}

export const startUpdateSchedule = createUpdateSchedule({
  inHost: IN_DESKTOP_HOST,
  store: useUpdate,
  timers: systemTimers,
  onProgress: onUpdateProgress,
});
