import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateCheckResult, UpdateProgress } from '../../lib/shell';
import { memoryStorage } from '../../lib/testing/memory-storage';
import { systemTimers } from '../../lib/timers';
import { createUpdateSchedule } from './schedule';
import { createUpdateStore } from './update-store';

function setUp(inHost = true) {
  const updateCheck = vi.fn(() => Promise.resolve<UpdateCheckResult>({ status: 'DISABLED' }));
  const store = createUpdateStore({
    updateCheck,
    updateInstall: () => Promise.resolve({ status: 'NO_UPDATE' }),
    sessionStorage: () => memoryStorage(),
    warn: () => undefined,
  });
  const listeners = new Set<(progress: UpdateProgress) => void>();
  const start = createUpdateSchedule({
    inHost,
    store,
    timers: systemTimers,
    onProgress: (cb) => {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
  });
  return { start, store, updateCheck, listeners };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the update schedule', () => {
  it('checks first after 10 s, then every 10 minutes', () => {
    const { start, updateCheck } = setUp();
    const release = start();
    vi.advanceTimersByTime(9_999);
    expect(updateCheck).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(updateCheck).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(599_999);
    expect(updateCheck).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(updateCheck).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(600_000);
    expect(updateCheck).toHaveBeenCalledTimes(3);
    release();
  });

  it('runs once however often it is started, until the last release', () => {
    const { start, store, updateCheck, listeners } = setUp();
    const releases = [start(), start(), start()];
    expect(listeners.size).toBe(1);
    vi.advanceTimersByTime(10_000);
    expect(updateCheck).toHaveBeenCalledTimes(1);

    releases[0]?.();
    releases[0]?.(); // releasing twice counts once
    releases[1]?.();
    vi.advanceTimersByTime(600_000);
    expect(updateCheck).toHaveBeenCalledTimes(2);
    [...listeners][0]?.({
      phase: 'downloading',
      version: '1.2.0',
      downloaded: 5,
      total: 10,
      code: null,
    });
    expect(store.getState()).toMatchObject({ view: 'downloading', downloaded: 5 });
    [...listeners][0]?.({
      phase: 'blocked',
      version: null,
      downloaded: 0,
      total: null,
      code: null,
    });
    expect(store.getState().view).toBe('available');

    releases[2]?.();
    expect(listeners.size).toBe(0);
    vi.advanceTimersByTime(3_600_000);
    expect(updateCheck).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(0);

    // A new start after the last release begins again with the 10 s wait.
    const again = start();
    vi.advanceTimersByTime(10_000);
    expect(updateCheck).toHaveBeenCalledTimes(3);
    again();
  });

  it('does nothing outside the desktop host', () => {
    const { start, updateCheck, listeners } = setUp(false);
    const release = start();
    vi.advanceTimersByTime(3_600_000);
    expect(updateCheck).not.toHaveBeenCalled();
    expect(listeners.size).toBe(0);
    release();
  });
});
