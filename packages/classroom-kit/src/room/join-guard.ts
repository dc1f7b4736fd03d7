// The join button must never spin without a word: a join that throws, or has not finished after
// JOIN_WAIT_MS, reports a failure. The request itself cannot be called back, so the guard also makes
// sure that an answer arriving after the student was told it failed does nothing, and that a retry
// never sends a second join while the first is still on its way.

import { JOIN_WAIT_MS } from './devices';
import type { SettleTimers } from './rules';

/** One join run: `live()` turns false once the guard gave up on it; act on an answer only while true. */
export type GuardedJoin = (live: () => boolean) => Promise<void>;

export interface JoinGuard {
  /** Runs `join` after any earlier join request has settled; `onFail` on a throw or the time limit. */
  run(join: GuardedJoin, onFail: () => void): Promise<void>;
}

export function createJoinGuard(timers: SettleTimers, waitMs: number = JOIN_WAIT_MS): JoinGuard {
  let previous: Promise<unknown> = Promise.resolve();
  let current = 0;
  return {
    run(join, onFail) {
      const id = ++current;
      let gaveUp = false;
      const live = () => !gaveUp && id === current;
      const fail = () => {
        if (!live()) return;
        gaveUp = true;
        onFail();
      };
      const timer = timers.setTimeout(fail, waitMs);
      const request = previous.then(() => join(live));
      previous = request.catch(() => undefined);
      return request.then(
        () => timers.clearTimeout(timer as never),
        () => {
          timers.clearTimeout(timer as never);
          fail();
        },
      );
    },
  };
}
