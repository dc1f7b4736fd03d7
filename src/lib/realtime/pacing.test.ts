import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  jitteredMs,
  pacedRefetch,
  reconnectDelayMs,
  rejoinDelay,
  rtReadsOf,
  safetyPollMs,
  settleWithin,
  spreadDelayMs,
} from './pacing';

describe('random spreads', () => {
  it.each([
    [500, 0.5, 250],
    [500, 0, 0],
    [500, -1, 0],
    [500, Number.NaN, 0],
    [500, 7, 500],
    [-10, 0.5, 0],
  ])('spreadDelayMs(%d, %d) = %d', (max, r, ms) => {
    expect(spreadDelayMs(max, r)).toBe(ms);
  });

  it('jitteredMs stays between half and one and a half times the base', () => {
    expect(jitteredMs(3000, 0)).toBe(1500);
    expect(jitteredMs(3000, 1)).toBe(4500);
    expect(jitteredMs(-5, 1)).toBe(0);
  });

  it.each([
    [0, 0, 1000],
    [1, 0, 1000],
    [2, 1000, 2000],
    [3, 2000, 4000],
    [4, 4000, 8000],
    [9, 4000, 8000],
  ])('reconnectDelayMs(%d) lies in %d–%d ms', (attempt, low, high) => {
    expect(reconnectDelayMs(attempt, 0)).toBe(low);
    expect(reconnectDelayMs(attempt, 0.999999)).toBeLessThan(high);
    expect(reconnectDelayMs(attempt, 1)).toBe(high);
  });

  it.each([
    [false, true, 0.5, 0],
    [true, null, 0.5, 10000],
    [true, false, 0.5, 10000],
    [true, true, 0, 60000],
    [true, true, 1, 75000],
  ])('safetyPollMs(online %s, bus %s, r %d) = %d', (online, bus, r, ms) => {
    expect(safetyPollMs(online, bus, r)).toBe(ms);
  });
});

describe('rtReadsOf', () => {
  it.each([
    [undefined, true, true],
    [[], true, true],
    [['x'], true, true],
    ['board', true, true],
    [['board'], false, true],
    [['session'], true, false],
    [['session', 'board', 'x'], true, true],
  ])('%j → session %s, board %s', (parts, session, board) => {
    expect(rtReadsOf(parts)).toEqual({ session, board });
  });
});

describe('rejoinDelay', () => {
  const half = () => 0.5;
  it.each([
    ['inside the window, far from its end', 0, 10000, false, 3000],
    ['inside the window, just before its end', 0, 59000, false, 1001],
    ['first ask after the window', 0, 61000, true, 0],
    ['later asks after the window', 0, 61000, false, 3000],
  ])('%s', (_name, lostAt, now, first, ms) => {
    expect(rejoinDelay(lostAt, now, first, half)).toBe(ms);
  });
});

describe('pacedRefetch', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A run whose reads stay in flight until the test settles them. */
  function controlledRun() {
    const pending: (() => void)[] = [];
    const run = vi.fn(
      () =>
        new Promise<void>((resolve) => {
          pending.push(resolve);
        }),
    );
    const settleNext = async () => {
      pending.shift()?.();
      await vi.advanceTimersByTimeAsync(0);
    };
    return { run, settleNext };
  }

  it('merges ten calls within 200 ms into one spread read', async () => {
    const run = vi.fn();
    const refetch = pacedRefetch(run, { random: () => 0.9 });
    for (let i = 0; i < 10; i += 1) {
      refetch.soon();
      await vi.advanceTimersByTimeAsync(20);
    }
    await vi.advanceTimersByTimeAsync(500);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('a request during a running read causes exactly one catch-up after it', async () => {
    const { run, settleNext } = controlledRun();
    const refetch = pacedRefetch(run, { random: () => 0 });
    refetch();
    refetch();
    refetch.soon();
    await vi.advanceTimersByTimeAsync(600);
    expect(run).toHaveBeenCalledTimes(1);
    await settleNext();
    expect(run).toHaveBeenCalledTimes(2);
    await settleNext();
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('a failing read does not block later reads', async () => {
    const run = vi.fn(() => Promise.reject(new Error('offline')));
    const refetch = pacedRefetch(run);
    refetch();
    await vi.advanceTimersByTimeAsync(0);
    refetch();
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('continuous debounced requests still read within maxWaitMs of the first', async () => {
    const run = vi.fn();
    const refetch = pacedRefetch(run, { debounceMs: 300, maxMs: 0, maxWaitMs: 1000 });
    for (let i = 0; i < 9; i += 1) {
      refetch.soon();
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(run).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('cancel drops the scheduled read and the catch-up', async () => {
    const { run, settleNext } = controlledRun();
    const refetch = pacedRefetch(run, { random: () => 0 });
    refetch();
    refetch.within(100);
    await vi.advanceTimersByTimeAsync(100);
    refetch.soon();
    refetch.cancel();
    await settleNext();
    await vi.advanceTimersByTimeAsync(1000);
    expect(run).toHaveBeenCalledTimes(1);
    refetch();
    expect(run).toHaveBeenCalledTimes(2);
  });
});

describe('settleWithin', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('gives the result when it settles in time, else the fallback', async () => {
    await expect(settleWithin(Promise.resolve('done'), 100, 'late')).resolves.toBe('done');
    const slow = settleWithin(new Promise<string>(() => {}), 100, 'late');
    await vi.advanceTimersByTimeAsync(100);
    await expect(slow).resolves.toBe('late');
  });

  it('passes a failure within the time on unchanged', async () => {
    const failure = new Error('refused');
    await expect(settleWithin(Promise.reject(failure), 100, 'late')).rejects.toBe(failure);
  });
});
