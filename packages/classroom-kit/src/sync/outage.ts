// How long this device has been offline, and how long to wait before trying again.

import { BACKOFF_MAX_MS, BACKOFF_MIN_MS, FLAP_MS } from './constants';

const U32_MAX = 4_294_967_295;

export class OutageClock {
  /** When the current outage began; null while online. */
  offlineSince: number | null = null;
  /** Start of the outage that preceded the last time online. */
  private flapSince: number | null = null;
  private onlineAt: number | null = null;

  /** Starts an outage at `at`, unless one runs or the network is flapping. */
  markOffline(now: number, at = now): void {
    if (this.offlineSince !== null) return;
    const flapping =
      this.flapSince !== null && this.onlineAt !== null && now - this.onlineAt < FLAP_MS;
    this.offlineSince = flapping ? this.flapSince : at;
  }

  /** Back online: the outage's length (0 when there was none). */
  online(now: number): number {
    const since = this.offlineSince;
    this.flapSince = since;
    this.onlineAt = now;
    this.offlineSince = null;
    return since === null ? 0 : Math.max(0, now - since);
  }

  /** The greeting's outage time, counted from the earlier of the outage and a restored queue. */
  offlineMs(now: number, restoredSince: number | null): number {
    const starts = [this.offlineSince, restoredSince].filter((at) => at !== null);
    if (starts.length === 0) return 0;
    return Math.min(U32_MAX, Math.max(0, Math.round(now - Math.min(...starts))));
  }
}

/** Doubling from 1 s to a 5 s cap, each wait jittered by ±30 %. */
export class Backoff {
  private attempt = 0;

  next(random: () => number): number {
    const base = Math.min(BACKOFF_MAX_MS, BACKOFF_MIN_MS * 2 ** this.attempt);
    this.attempt += 1;
    return Math.round(base * (0.7 + 0.6 * random()));
  }

  reset(): void {
    this.attempt = 0;
  }
}
