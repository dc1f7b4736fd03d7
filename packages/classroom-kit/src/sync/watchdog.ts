// Liveness of one connection: silence, unanswered operations, keep-alive and round-trip pings.

import { ACK_DEAD_MS, DEAD_MS, PING_MS, PROBE_MS, WATCH_MS } from './constants';
import { IntervalSlot, type SyncClock, type Timers } from './env';

export interface WatchdogHost {
  /** Sends a Ping; false when there is no socket to send it on. */
  ping(): boolean;
  /** Operations still awaiting Ack/Reject. */
  pending(): number;
  /** The connection is dead; `quietMs` is the silence that preceded the verdict. */
  dead(quietMs: number): void;
}

export class Watchdog {
  private heardAt = 0;
  /** Since when sent operations have waited without any Ack/Reject; null when none wait. */
  private unackedSince: number | null = null;
  private probeAt: number | null = null;
  private readonly watch: IntervalSlot;
  private readonly keepAlive: IntervalSlot;

  constructor(
    private readonly clock: SyncClock,
    timers: Timers,
    private readonly host: WatchdogHost,
  ) {
    this.watch = new IntervalSlot(timers);
    this.keepAlive = new IntervalSlot(timers);
  }

  opened(): void {
    this.heardAt = this.clock.monotonic();
    this.watch.start(WATCH_MS, () => this.tick());
  }

  greeted(): void {
    this.keepAlive.start(PING_MS, () => this.host.ping());
  }

  heard(): void {
    this.heardAt = this.clock.monotonic();
  }

  /** An operation went out: the unanswered clock starts unless it already runs. */
  sent(): void {
    this.unackedSince ??= this.clock.monotonic();
  }

  /** An Ack/Reject arrived: the clock restarts while operations remain. */
  settled(remaining: boolean): void {
    this.unackedSince = remaining ? this.clock.monotonic() : null;
  }

  /** Sends a round-trip probe unless one is already out. */
  probe(): boolean {
    if (this.probeAt !== null || !this.host.ping()) return false;
    this.probeAt = this.clock.monotonic();
    return true;
  }

  /** The Pong of the probe: its round trip, or null when no probe was out. */
  pong(): number | null {
    if (this.probeAt === null) return null;
    const rtt = this.clock.monotonic() - this.probeAt;
    this.probeAt = null;
    return rtt;
  }

  stop(): void {
    this.watch.stop();
    this.keepAlive.stop();
    this.unackedSince = null;
    this.probeAt = null;
  }

  private tick(): void {
    const now = this.clock.monotonic();
    const quiet = now - this.heardAt;
    const unanswered =
      this.host.pending() > 0 &&
      this.unackedSince !== null &&
      now - this.unackedSince > ACK_DEAD_MS;
    if (quiet > DEAD_MS || unanswered) this.host.dead(quiet);
    else if (quiet > PROBE_MS) this.host.ping();
  }
}
