// What a screen watching one class session does about gaps in the channel: while the socket is
// down it polls by itself, and once the socket is back after a loss it reads everything again once,
// spread over a short random delay so a whole class does not read in the same millisecond.

import { systemRandom, systemTimers, type Random, type TimerHandle, type Timers } from '../timers';
import { FAST_POLL_MS, offlinePollFirstMs, resyncDelayMs } from './pacing';

/** The first connection after a screen opens is not reported as a loss. */
export const CONNECT_GRACE_MS = 5000;

export interface SessionGapsOptions {
  /** Read everything again: notices may have been lost. */
  onResync: () => void;
  /** The lighter read while the socket is down; `onResync` when not given. */
  onOfflinePoll?: () => void;
  timers?: Timers;
  random?: Random;
}

export interface SessionGaps {
  /** Report the socket's state; repeats of the same state change nothing. */
  setOnline(online: boolean): void;
  /** True when the socket is down and the screen has been open past the grace period. */
  isOffline(): boolean;
  dispose(): void;
}

export function createSessionGaps({
  onResync,
  onOfflinePoll = onResync,
  timers = systemTimers,
  random = systemRandom,
}: SessionGapsOptions): SessionGaps {
  const openedAt = timers.now();
  let online: boolean | null = null;
  let up = false;
  let missed = false;
  let resyncTimer: TimerHandle | null = null;
  let pollTimer: TimerHandle | null = null;

  const stopResync = (): void => {
    if (resyncTimer !== null) timers.clearTimeout(resyncTimer);
    resyncTimer = null;
  };
  const stopPolling = (): void => {
    if (pollTimer !== null) timers.clearTimeout(pollTimer);
    pollTimer = null;
  };

  const poll = (delay: number): void => {
    pollTimer = timers.setTimeout(() => {
      missed = true;
      onOfflinePoll();
      poll(FAST_POLL_MS);
    }, delay);
  };

  const resync = (): void => {
    resyncTimer = null;
    missed = false;
    onResync();
  };

  return {
    setOnline(next) {
      if (online === next) return;
      online = next;
      stopResync();
      stopPolling();
      if (next) {
        up = true;
        if (missed) resyncTimer = timers.setTimeout(resync, resyncDelayMs(random));
        return;
      }
      if (up) missed = true;
      poll(offlinePollFirstMs(random));
    },
    isOffline: () => online === false && timers.now() - openedAt >= CONNECT_GRACE_MS,
    dispose() {
      stopResync();
      stopPolling();
    },
  };
}
