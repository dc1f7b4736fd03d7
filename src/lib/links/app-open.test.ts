import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { systemTimers } from '../timers';
import { tryOpenApp, type AppOpenEnv } from './app-open';
import { APP_WAIT_MS } from './rules';

const LINK = 'veltra://j/sDemoAnToan4aOpenNow0001';

function env(activated: boolean) {
  const page = new EventTarget();
  const visibility = new EventTarget();
  let hidden = false;
  const launch = vi.fn();
  const world: AppOpenEnv = {
    launch,
    hasActivation: () => activated,
    isHidden: () => hidden,
    page,
    visibility,
    timers: systemTimers,
  };
  return {
    world,
    launch,
    page,
    hide: () => {
      hidden = true;
      visibility.dispatchEvent(new Event('visibilitychange'));
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('tryOpenApp', () => {
  it.each<[string, (e: ReturnType<typeof env>) => void]>([
    ['the page loses focus to the app', (e) => e.page.dispatchEvent(new Event('blur'))],
    ['the page becomes hidden', (e) => e.hide()],
  ])('counts as opened when %s within the wait', async (_what, away) => {
    const e = env(true);
    const opened = tryOpenApp(LINK, e.world);
    expect(e.launch).toHaveBeenCalledWith(LINK);
    vi.advanceTimersByTime(APP_WAIT_MS - 1);
    away(e);
    await expect(opened).resolves.toBe(true);
  });

  it('counts as not opened when the page keeps the user for the whole wait', async () => {
    const e = env(true);
    const opened = tryOpenApp(LINK, e.world);
    vi.advanceTimersByTime(APP_WAIT_MS);
    await expect(opened).resolves.toBe(false);
    // Later events change nothing and launch nothing.
    e.page.dispatchEvent(new Event('blur'));
    e.page.dispatchEvent(new Event('pointerdown'));
    expect(e.launch).toHaveBeenCalledTimes(1);
  });

  it('without a gesture yet, the first gesture launches once more and restarts the wait', async () => {
    const e = env(false);
    const opened = tryOpenApp(LINK, e.world);
    vi.advanceTimersByTime(APP_WAIT_MS - 500);
    e.page.dispatchEvent(new Event('keydown'));
    e.page.dispatchEvent(new Event('pointerdown'));
    expect(e.launch).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(APP_WAIT_MS - 1);
    e.page.dispatchEvent(new Event('blur'));
    await expect(opened).resolves.toBe(true);
  });

  it('with a gesture already seen, gestures launch nothing more', async () => {
    const e = env(true);
    const opened = tryOpenApp(LINK, e.world);
    e.page.dispatchEvent(new Event('touchend'));
    vi.advanceTimersByTime(APP_WAIT_MS);
    await expect(opened).resolves.toBe(false);
    expect(e.launch).toHaveBeenCalledTimes(1);
  });
});
