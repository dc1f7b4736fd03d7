// Upstream pacing: operations through a token bucket, media health frames at most one per window.

import { HEALTH_EVERY_MS, OP_RATE } from './constants';
import { TimerSlot, type Timers } from './env';

/**
 * A bucket of `OP_RATE` tokens refilled continuously at `OP_RATE` per second. Items wait in order
 * in the outbox when no token is left; items that stopped being wanted meanwhile are skipped.
 */
export class RateLimiter<T> {
  private tokens = OP_RATE;
  private refilledAt: number;
  private outbox: T[] = [];
  private readonly timer: TimerSlot;

  constructor(
    private readonly monotonic: () => number,
    timers: Timers,
    private readonly emit: (item: T) => void,
    private readonly wanted: (item: T) => boolean,
  ) {
    this.refilledAt = monotonic();
    this.timer = new TimerSlot(timers);
  }

  submit(item: T): void {
    this.refill();
    if (this.outbox.length === 0 && this.tokens >= 1) {
      this.tokens -= 1;
      this.emit(item);
      return;
    }
    this.outbox.push(item);
    this.schedule();
  }

  /** Forgets what waits: the items are re-submitted after the next greeting. */
  discard(): void {
    this.outbox = [];
    this.timer.clear();
  }

  private refill(): void {
    const now = this.monotonic();
    this.tokens = Math.min(OP_RATE, this.tokens + ((now - this.refilledAt) * OP_RATE) / 1000);
    this.refilledAt = now;
  }

  private schedule(): void {
    if (this.timer.armed || this.outbox.length === 0) return;
    const ms = Math.max(1, Math.ceil(((1 - this.tokens) * 1000) / OP_RATE));
    this.timer.arm(ms, () => this.drain());
  }

  private drain(): void {
    this.refill();
    while (this.outbox.length > 0 && this.tokens >= 1) {
      const item = this.outbox.shift() as T;
      if (!this.wanted(item)) continue;
      this.tokens -= 1;
      this.emit(item);
    }
    this.schedule();
  }
}

/** At most one frame per `HEALTH_EVERY_MS`; inside the window only the newest one is kept. */
export class HealthPacer<T> {
  private sentAt = -Infinity;
  private newest: T | null = null;
  private readonly timer: TimerSlot;

  constructor(
    private readonly monotonic: () => number,
    timers: Timers,
    private readonly emit: (frame: T) => boolean,
  ) {
    this.timer = new TimerSlot(timers);
  }

  offer(frame: T): boolean {
    const wait = this.sentAt + HEALTH_EVERY_MS - this.monotonic();
    if (wait <= 0 && !this.timer.armed) return this.sendNow(frame);
    this.newest = frame;
    if (!this.timer.armed) this.timer.arm(wait, () => this.sendNewest());
    return true;
  }

  stop(): void {
    this.timer.clear();
    this.newest = null;
  }

  private sendNewest(): void {
    const frame = this.newest;
    this.newest = null;
    if (frame !== null) this.sendNow(frame);
  }

  private sendNow(frame: T): boolean {
    this.sentAt = this.monotonic();
    return this.emit(frame);
  }
}
