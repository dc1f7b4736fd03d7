// Pacing of the re-reads and reconnections that a notice or a lost socket causes. A whole class
// receives the same notice in the same millisecond; random spreads keep hundreds of machines from
// hitting the server together, and merging keeps one machine from reading the same data twice.

import { systemRandom, systemTimers, type Random, type TimerHandle, type Timers } from '../timers';

export const RT_SPREAD_MS = 500;
export const RESYNC_SPREAD_MS = 2000;
export const HANDS_DEBOUNCE_MS = 300;
export const FAST_POLL_MS = 10000;
export const SAFE_POLL_MS = 60000;
export const SAFE_POLL_JITTER_MS = 15000;
export const RECONNECT_CAP_MS = 8000;
export const OFFLINE_POLL_FIRST_MS = 5000;

/** A random value clamped to [0, 1]; anything unusable counts as 0 so a bad source never stalls. */
function unit(r: number): number {
  return Number.isFinite(r) && r > 0 ? Math.min(1, r) : 0;
}

export function spreadDelayMs(maxMs: number, r: number): number {
  return Math.floor(unit(r) * Math.max(0, maxMs));
}

/** Between half and one and a half times the base. */
export function jitteredMs(baseMs: number, r: number): number {
  return Math.floor(Math.max(0, baseMs) * (0.5 + unit(r)));
}

/** 0–1 s after the first loss, then 1–2 s, 2–4 s and 4–8 s from the fourth attempt on. */
export function reconnectDelayMs(attempt: number, r: number): number {
  if (attempt <= 1) return Math.floor(unit(r) * 1000);
  const base = Math.min(RECONNECT_CAP_MS, 1000 * 2 ** (attempt - 1));
  return Math.floor(base / 2 + (unit(r) * base) / 2);
}

/**
 * The polling interval of the in-class queries: none while the socket is down (the channel's own
 * offline poll takes over), fast while the hub cannot vouch for its bus, slow and jittered otherwise.
 */
export function safetyPollMs(wsOnline: boolean, busOk: boolean | null, r: number): number {
  if (!wsOnline) return 0;
  if (busOk !== true) return FAST_POLL_MS;
  return SAFE_POLL_MS + spreadDelayMs(SAFE_POLL_JITTER_MS, r);
}

export function offlinePollFirstMs(random: Random = systemRandom): number {
  return OFFLINE_POLL_FIRST_MS + spreadDelayMs(OFFLINE_POLL_FIRST_MS, random());
}

export function resyncDelayMs(random: Random = systemRandom): number {
  return spreadDelayMs(RESYNC_SPREAD_MS, random());
}

export interface RtReads {
  session: boolean;
  board: boolean;
}

/** Which parts a change notice asks to read again; a list naming nothing known means both. */
export function rtReadsOf(parts: unknown): RtReads {
  const listed = Array.isArray(parts) ? parts : [];
  const reads = { session: listed.includes('session'), board: listed.includes('board') };
  return reads.session || reads.board ? reads : { session: true, board: true };
}

export interface PacedRefetchOptions {
  maxMs?: number;
  debounceMs?: number;
  maxWaitMs?: number;
  timers?: Timers;
  random?: Random;
}

export interface PacedRefetch {
  /** Runs now, replacing any scheduled run. */
  (): void;
  /** Schedules a run spread over `maxMs`, after the debounce when there is one. */
  soon(): void;
  /** Schedules a run spread over `ms`, without debounce. */
  within(ms: number): void;
  /** Drops the scheduled run and any catch-up; the function stays usable. */
  cancel(): void;
}

/**
 * Merges re-read requests into spread, non-overlapping runs. A request during a running read causes
 * exactly one catch-up run after it, so the last read always starts after the last request.
 */
export function pacedRefetch(
  run: () => unknown,
  {
    maxMs = RT_SPREAD_MS,
    debounceMs = 0,
    maxWaitMs = debounceMs + maxMs + 1000,
    timers = systemTimers,
    random = systemRandom,
  }: PacedRefetchOptions = {},
): PacedRefetch {
  let timer: TimerHandle | null = null;
  let firstAt = 0;
  let flying = false;
  let again = false;

  const dropTimer = (): void => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };

  const settle = (): void => {
    flying = false;
    if (again) {
      again = false;
      fire();
    }
  };

  function fire(): void {
    timer = null;
    if (flying) {
      again = true;
      return;
    }
    flying = true;
    let result: unknown;
    try {
      result = run();
    } catch {
      // A failed read is retried by the next notice or reconnection.
    }
    Promise.resolve(result).then(settle, settle);
  }

  const schedule = (spreadMs: number, debounce: number): void => {
    const delay = debounce + spreadDelayMs(spreadMs, random());
    if (timer === null) {
      firstAt = timers.now();
      timer = timers.setTimeout(fire, delay);
      return;
    }
    if (debounce === 0) return;
    // Continuous notices still get a read within maxWaitMs of the first one.
    timers.clearTimeout(timer);
    const untilDeadline = firstAt + maxWaitMs - timers.now();
    timer = timers.setTimeout(fire, Math.max(0, Math.min(untilDeadline, delay)));
  };

  const now = (): void => {
    dropTimer();
    fire();
  };
  return Object.assign(now, {
    soon: () => schedule(maxMs, debounceMs),
    within: (ms: number) => schedule(ms, 0),
    cancel: () => {
      dropTimer();
      again = false;
    },
  });
}

// The media room's reconnection window: a student who lost the media connection may get a new token
// without the waiting room for this long (the server's clock decides).
export const RECONNECT_WINDOW_MS = 60000;
export const RECONNECT_RETRY_MS = 3000;
export const REJOIN_ASK_TIMEOUT_MS = 4000;

export function canStillRejoin(lostAt: number, now: number): boolean {
  return now - lostAt <= RECONNECT_WINDOW_MS;
}

/** The wait before the next rejoin ask; the ask right after the window's end is never missed. */
export function rejoinDelay(lostAt: number, now: number, first: boolean, random: Random): number {
  const toExpiry = lostAt + RECONNECT_WINDOW_MS + 1 - now;
  if (toExpiry <= 0 && first) return 0;
  const step = rejoinRetryMs(random);
  return toExpiry <= 0 ? step : Math.min(step, toExpiry);
}

export function rejoinRetryMs(random: Random = systemRandom): number {
  return jitteredMs(RECONNECT_RETRY_MS, random());
}

/** The result of `p` if it settles within `ms`, else `fallback`; the operation keeps running. */
export function settleWithin<T, F>(
  p: Promise<T>,
  ms: number,
  fallback: F,
  timers: Timers = systemTimers,
): Promise<T | F> {
  let timer: TimerHandle | undefined;
  const late = new Promise<F>((resolve) => {
    timer = timers.setTimeout(() => resolve(fallback), ms);
  });
  return Promise.race([p, late]).finally(() => {
    if (timer !== undefined) timers.clearTimeout(timer);
  });
}
