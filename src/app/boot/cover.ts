// The start-up cover of index.html: it keeps the window from ever showing a blank page. It leaves
// once its entry animation is over, the first route has been drawn and no waiting screen holds it;
// waiting screens drawn right after the first one may hold it again within two animation frames.

export const BOOT_MOUNT_LEAD_MS = 450;
export const BOOT_ASSEMBLY_MS = 1000;
export const BOOT_EXIT_FALLBACK_MS = 700;
export const BOOT_EXIT_MAX_MS = 2000;
export const BOOT_REMOVE_GRACE_MS = 50;

export interface CoverDeps {
  document: Document;
  now: () => number;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
  setTimer: (callback: () => void, ms: number) => unknown;
  /** The first-contentful-paint time, when the page knows it. */
  firstPaintAt: () => number | null;
}

export interface BootCover {
  releaseBootCover: () => void;
  holdBootCover: () => () => void;
  dropBootCover: () => void;
  bootCoverUp: () => boolean;
  onBootCoverGone: (listener: () => void) => () => void;
  whenBootEntrySettles: (mount: () => void) => void;
}

/** When the finite animations under `element` end, on the page's monotonic clock; null if unknown. */
function animationsEnd(element: Element, now: number, includeSelf: boolean): number | null {
  if (typeof element.getAnimations !== 'function') return null;
  let end = now;
  for (const animation of element.getAnimations({ subtree: true })) {
    const effect = animation.effect;
    if (!effect) continue;
    if (!includeSelf && effect instanceof KeyframeEffect && effect.target === element) continue;
    const timing = effect.getComputedTiming();
    const total = Number(timing.endTime);
    // Looping animations (the breathing) never end and are ignored.
    if (!Number.isFinite(total)) continue;
    const elapsed = Number(timing.localTime ?? 0);
    end = Math.max(end, now + total - elapsed);
  }
  return end;
}

export function createBootCover(deps: CoverDeps): BootCover {
  const { document } = deps;
  let holds = 0;
  let released = false;
  let assembledAt = Number.POSITIVE_INFINITY;
  let leaving = false;
  let pendingFrame: number | null = null;
  const goneListeners = new Set<() => void>();

  const cover = () => document.getElementById('boot-cover');
  const logo = () => cover()?.querySelector('svg') ?? null;

  function entryEnd(): number {
    const now = deps.now();
    if (document.hidden) return 0;
    const drawing = logo();
    const end = drawing ? animationsEnd(drawing, now, true) : null;
    return end ?? (deps.firstPaintAt() ?? now) + BOOT_ASSEMBLY_MS;
  }

  function notifyGone(): void {
    leaving = true;
    const listeners = [...goneListeners];
    goneListeners.clear();
    for (const listener of listeners) listener();
  }

  function leave(element: HTMLElement): void {
    notifyGone();
    element.setAttribute('data-leaving', '');
    const now = deps.now();
    const exitEnd = animationsEnd(element, now, true);
    const wait = exitEnd !== null && exitEnd > now ? exitEnd - now : BOOT_EXIT_FALLBACK_MS;
    deps.setTimer(() => element.remove(), Math.min(wait, BOOT_EXIT_MAX_MS) + BOOT_REMOVE_GRACE_MS);
  }

  function check(): void {
    const element = cover();
    if (leaving || !element || !released || holds > 0 || deps.now() < assembledAt) return;
    if (pendingFrame !== null) deps.cancelFrame(pendingFrame);
    // Two frames: a waiting view of the next screen, drawn right after, can still take its hold.
    pendingFrame = deps.requestFrame(() => {
      pendingFrame = deps.requestFrame(() => {
        pendingFrame = null;
        if (holds === 0 && !leaving) leave(element);
      });
    });
  }

  // Browsers round timer delays down to whole milliseconds, so a timer may fire a fraction too
  // early; it is armed again until the entry is really over.
  function checkWhenAssembled(): void {
    const remaining = assembledAt - deps.now();
    if (remaining > 0) deps.setTimer(checkWhenAssembled, Math.ceil(remaining));
    else check();
  }

  function bootCoverUp(): boolean {
    return !leaving && cover() !== null;
  }

  return {
    releaseBootCover() {
      if (released) return;
      released = true;
      assembledAt = entryEnd();
      checkWhenAssembled();
    },
    holdBootCover() {
      if (!bootCoverUp()) return () => undefined;
      holds += 1;
      let done = false;
      return () => {
        if (done) return;
        done = true;
        holds -= 1;
        check();
      };
    },
    dropBootCover() {
      if (leaving) return;
      const element = cover();
      notifyGone();
      element?.remove();
    },
    bootCoverUp,
    onBootCoverGone(listener) {
      if (!bootCoverUp()) {
        listener();
        return () => undefined;
      }
      goneListeners.add(listener);
      return () => goneListeners.delete(listener);
    },
    whenBootEntrySettles(mount) {
      if (!cover() || document.hidden) {
        mount();
        return;
      }
      const remaining = entryEnd() - deps.now() - BOOT_MOUNT_LEAD_MS;
      if (remaining <= 0) mount();
      else deps.setTimer(mount, remaining);
    },
  };
}

function pageFirstPaintAt(): number | null {
  const paint = performance
    .getEntriesByType('paint')
    .find((entry) => entry.name === 'first-contentful-paint');
  return paint ? paint.startTime : null;
}

const pageCover: BootCover | null =
  typeof document === 'undefined'
    ? null
    : createBootCover({
        document,
        now: () => performance.now(),
        requestFrame: (callback) => requestAnimationFrame(callback),
        cancelFrame: (handle) => cancelAnimationFrame(handle),
        setTimer: (callback, ms) => setTimeout(callback, ms),
        firstPaintAt: pageFirstPaintAt,
      });

const noCover: BootCover = {
  releaseBootCover: () => undefined,
  holdBootCover: () => () => undefined,
  dropBootCover: () => undefined,
  bootCoverUp: () => false,
  onBootCoverGone: (listener) => {
    listener();
    return () => undefined;
  },
  whenBootEntrySettles: (mount) => mount(),
};

export const {
  releaseBootCover,
  holdBootCover,
  dropBootCover,
  bootCoverUp,
  onBootCoverGone,
  whenBootEntrySettles,
} = pageCover ?? noCover;
