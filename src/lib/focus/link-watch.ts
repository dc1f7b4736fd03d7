// The control channel's health as the focus lock sees it: once it has been down for a minute
// while the window is locked, the student is unlocked, so that a lost network never keeps anyone
// locked in front of a class that cannot reach them.

export const FOCUS_OFFLINE_UNLOCK_MS = 60_000;

export interface LinkWatch {
  /** When the channel was first seen down in this outage (ms), or null while healthy. */
  downSince: number | null;
  /** The outage has lasted long enough to unlock. */
  unlocked: boolean;
}

export const INITIAL_LINK_WATCH: LinkWatch = { downSince: null, unlocked: false };

export function nextLinkWatch(watch: LinkWatch, healthy: boolean, now: number): LinkWatch {
  if (healthy) return watch.downSince === null && !watch.unlocked ? watch : INITIAL_LINK_WATCH;
  const downSince = watch.downSince ?? now;
  return { downSince, unlocked: watch.unlocked || now - downSince >= FOCUS_OFFLINE_UNLOCK_MS };
}

/** How long until the outage unlocks, or null when there is nothing to wait for. */
export function msUntilOfflineUnlock(watch: LinkWatch, now: number): number | null {
  if (watch.downSince === null || watch.unlocked) return null;
  return Math.max(0, watch.downSince + FOCUS_OFFLINE_UNLOCK_MS - now);
}
