// What the sync takes from its surroundings: socket, clocks, randomness and timers. Tests replace
// every one of them.

export interface SocketLike {
  binaryType: string;
  send(data: Uint8Array): void;
  close(code?: number, reason?: string): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number; reason: string }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export type SocketFactory = (url: string, protocols: string[]) => SocketLike;

export interface SyncClock {
  /** Wall clock, Unix ms: sent times, the greeting's client time, outage starts. */
  now(): number;
  /** Monotonic ms: silence, round trips and the rate limiter, immune to wall-clock jumps. */
  monotonic(): number;
}

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface SyncEnv {
  socket: SocketFactory;
  clock: SyncClock;
  /** Uniform in [0, 1). */
  random: () => number;
  timers: Timers;
}

type Handle = ReturnType<typeof globalThis.setTimeout>;

export const browserTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as Handle),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as Handle),
};

export function browserEnv(): SyncEnv {
  return {
    socket: (url, protocols) => new WebSocket(url, protocols) as unknown as SocketLike,
    clock: { now: () => Date.now(), monotonic: () => performance.now() },
    random: Math.random,
    timers: browserTimers,
  };
}

/** The given parts, the browser's for the rest. */
export function envWith(given: Partial<SyncEnv>): SyncEnv {
  const browser = browserEnv();
  return {
    socket: given.socket ?? browser.socket,
    clock: given.clock ?? browser.clock,
    random: given.random ?? browser.random,
    timers: given.timers ?? browser.timers,
  };
}

/** One pending timeout that can be re-armed or cleared, never running twice. */
export class TimerSlot {
  private handle: unknown = null;

  constructor(private readonly timers: Timers) {}

  get armed(): boolean {
    return this.handle !== null;
  }

  arm(ms: number, run: () => void): void {
    this.clear();
    this.handle = this.timers.setTimeout(() => {
      this.handle = null;
      run();
    }, ms);
  }

  clear(): void {
    if (this.handle === null) return;
    this.timers.clearTimeout(this.handle);
    this.handle = null;
  }
}

/** One repeating timer that can be restarted or stopped. */
export class IntervalSlot {
  private handle: unknown = null;

  constructor(private readonly timers: Timers) {}

  start(ms: number, run: () => void): void {
    this.stop();
    this.handle = this.timers.setInterval(run, ms);
  }

  stop(): void {
    if (this.handle === null) return;
    this.timers.clearInterval(this.handle);
    this.handle = null;
  }
}
