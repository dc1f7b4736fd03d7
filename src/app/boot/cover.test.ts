// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { createBootCover, type BootCover } from './cover';

// jsdom cannot read animations, so the cover falls back to the fixed timings: entry 1000 ms after
// first paint, exit 700 ms. The clock, frames and timers are driven by hand.
let now = 0;
let frames: Array<() => void> = [];
let timers: Array<{ at: number; run: () => void }> = [];
let hidden = false;
let timerSkew = 0;
let cover: BootCover;

/** Moves the clock on, running each timer at its own time. */
function advance(ms: number): void {
  const end = now + ms;
  for (;;) {
    const due = timers.filter((timer) => timer.at <= end).sort((a, b) => a.at - b.at)[0];
    if (!due) break;
    timers = timers.filter((timer) => timer !== due);
    now = Math.max(now, due.at);
    due.run();
  }
  now = end;
}

function nextFrame(): void {
  const waiting = frames;
  frames = [];
  for (const frame of waiting) frame();
}

const element = () => document.getElementById('boot-cover');

beforeEach(() => {
  now = 100;
  frames = [];
  timers = [];
  hidden = false;
  timerSkew = 0;
  document.body.innerHTML = '<div id="app"></div><div id="boot-cover"><svg></svg></div>';
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  cover = createBootCover({
    document,
    now: () => now,
    requestFrame: (callback) => frames.push(callback),
    cancelFrame: (handle) => {
      frames[handle - 1] = () => undefined;
    },
    setTimer: (run, ms) => timers.push({ at: now + ms + timerSkew, run }),
    firstPaintAt: () => 50,
  });
});

describe('boot cover', () => {
  it('leaves only after the entry, the first route and two frames, then is removed', () => {
    const gone: string[] = [];
    cover.onBootCoverGone(() => gone.push('gone'));
    cover.releaseBootCover();
    nextFrame();
    nextFrame();
    expect(element()?.hasAttribute('data-leaving')).toBe(false);

    advance(950); // entry over at 50 + 1000
    nextFrame();
    nextFrame();
    expect(element()?.hasAttribute('data-leaving')).toBe(true);
    expect(gone).toEqual(['gone']);
    expect(cover.bootCoverUp()).toBe(false);
    advance(749);
    expect(element()).not.toBeNull();
    advance(1);
    expect(element()).toBeNull();
  });

  it('still leaves when the entry timer fires a fraction of a millisecond early', () => {
    timerSkew = -0.4;
    cover.releaseBootCover();
    advance(951);
    nextFrame();
    nextFrame();
    expect(element()?.hasAttribute('data-leaving')).toBe(true);
  });

  it('stays while a waiting screen holds it; a hold taken within two frames keeps it', () => {
    const release = cover.holdBootCover();
    cover.releaseBootCover();
    advance(2000);
    nextFrame();
    nextFrame();
    expect(element()?.hasAttribute('data-leaving')).toBe(false);

    release();
    release(); // idempotent
    nextFrame();
    const next = cover.holdBootCover(); // the next screen's Boot, drawn right after
    nextFrame();
    expect(element()?.hasAttribute('data-leaving')).toBe(false);
    next();
    nextFrame();
    nextFrame();
    expect(element()?.hasAttribute('data-leaving')).toBe(true);
  });

  it('does not wait for the picture on a hidden page', () => {
    hidden = true;
    cover.releaseBootCover();
    nextFrame();
    nextFrame();
    expect(element()?.hasAttribute('data-leaving')).toBe(true);
  });

  it('drops at once, only once, and tells late listeners straight away', () => {
    const gone: string[] = [];
    cover.onBootCoverGone(() => gone.push('early'));
    cover.dropBootCover();
    cover.dropBootCover();
    expect(element()).toBeNull();
    cover.onBootCoverGone(() => gone.push('late'));
    expect(gone).toEqual(['early', 'late']);
    expect(cover.holdBootCover()).toBeTypeOf('function');
  });

  it.each([
    // The entry ends 1000 ms after the first paint at 50; the page starts at 100.
    { hidden: false, at: 600, name: 'mounts 450 ms before the entry ends' },
    { hidden: true, at: 100, name: 'mounts at once on a hidden page' },
  ])('$name', ({ hidden: pageHidden, at }) => {
    hidden = pageHidden;
    let mountedAt: number | null = null;
    cover.whenBootEntrySettles(() => (mountedAt = now));
    advance(2000);
    expect(mountedAt).toBe(at);
  });
});
