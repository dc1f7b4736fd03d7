// The room flow's timing and decision rules: when to try the seat and the rejoin again, and what a
// rejoin answer means. Pure, with the random source passed in, so tests can pin every case.

/** The student's own window for getting back in after the media room was lost. */
export const REJOIN_WINDOW_MS = 60_000;
/** Each rejoin attempt waits this long for its answer; the request itself keeps running. */
export const REJOIN_ASK_TIMEOUT_MS = 4_000;
export const REJOIN_STEP_MS = 3_000;
/** Seat requests after an admission: this many retries after the first try. */
export const TAKE_SEAT_RETRIES = 3;
const TAKE_SEAT_BASE_MS = 1_000;

/** A uniform number in [0, 1). */
export type Random = () => number;

/** A delay spread over 0.5–1.5 times `ms`, so a whole class never asks in the same millisecond. */
function jittered(ms: number, random: Random): number {
  return Math.floor(ms * (0.5 + random()));
}

/** Wait before seat request number `attempt + 1` (about 1 s, 2 s, 4 s). */
export function takeSeatRetryMs(attempt: number, random: Random): number {
  return jittered(TAKE_SEAT_BASE_MS * 2 ** attempt, random);
}

/** Wait between the come-back loop's questions. */
export function rejoinRetryMs(random: Random): number {
  return jittered(REJOIN_STEP_MS, random);
}

/**
 * Wait before the next rejoin attempt. An attempt never lands more than a moment after the window
 * closes, and a first attempt with the window already gone goes at once.
 */
export function rejoinDelay(lostAt: number, now: number, first: boolean, random: Random): number {
  const toExpiry = lostAt + REJOIN_WINDOW_MS + 1 - now;
  if (first && toExpiry <= 0) return 0;
  const step = jittered(REJOIN_STEP_MS, random);
  return toExpiry <= 0 ? step : Math.min(step, toExpiry);
}

export type RejoinStepKind = 'room' | 'flash' | 'ask' | 'lobby' | 'lobbyNeeded' | 'error';
export type RejoinOutcome = 'joined' | 'ended' | 'lost' | 'retry';
export type RoomViewKind = 'stage' | 'board' | 'workspace' | 'group';

/**
 * What one rejoin answer means. A student working on their own work is never sent to the lost
 * notice: the server keeps the place while the reported view is the workspace.
 */
export function rejoinOutcome(
  kind: RejoinStepKind,
  { view, expired }: { view: RoomViewKind | null; expired: boolean },
): RejoinOutcome {
  if (kind === 'room') return 'joined';
  if (kind === 'flash') return 'ended';
  if (kind === 'ask') return 'lost';
  if (view === 'workspace') return 'retry';
  if (kind === 'lobby' || kind === 'lobbyNeeded' || expired) return 'lost';
  return 'retry';
}

/** Where the rejoin window starts for a departure, when the media screen gave no mark of its own. */
export function rejoinLostAt(reason: string, lostSince: number | undefined, now: number): number {
  if (lostSince !== undefined) return lostSince;
  // A "lost" report means the screen already waited the whole window.
  return reason === 'lost' ? now - REJOIN_WINDOW_MS : now;
}

/** Timers the waits below run on. */
export interface SettleTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: never): void;
}

/**
 * The request's answer if it comes within `ms`, else `fallback`; the request keeps running, so a
 * later attempt can wait for the same one instead of sending another.
 */
export function settleWithin<T>(
  request: Promise<T>,
  ms: number,
  fallback: T,
  timers: SettleTimers,
): Promise<T> {
  return new Promise<T>((resolve) => {
    const timer = timers.setTimeout(() => resolve(fallback), ms);
    const done = (value: T) => {
      timers.clearTimeout(timer as never);
      resolve(value);
    };
    request.then(done, () => done(fallback));
  });
}
