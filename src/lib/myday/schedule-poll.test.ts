import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MY_DAY_LIVE_POLL_MS, MY_DAY_POLL_MS } from './rules';
import { createSchedulePoll, type PageVisibility } from './schedule-poll';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function fakePage() {
  let hidden = false;
  const listeners = new Set<() => void>();
  const page: PageVisibility = {
    hidden: () => hidden,
    onChange(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
  const set = (next: boolean) => {
    hidden = next;
    for (const fn of listeners) fn();
  };
  return { page, hide: () => set(true), show: () => set(false), listeners };
}

function setup(interval = MY_DAY_POLL_MS, read = vi.fn(() => Promise.resolve())) {
  const visibility = fakePage();
  let intervalMs = interval;
  const poll = createSchedulePoll({
    read,
    intervalMs: () => intervalMs,
    page: visibility.page,
  });
  return {
    ...visibility,
    read,
    poll,
    setInterval: (ms: number) => (intervalMs = ms),
  };
}

describe('createSchedulePoll', () => {
  it('reads every 60 s, and every 10 s once an answer asks for it', async () => {
    const { read, poll, setInterval } = setup();
    await vi.advanceTimersByTimeAsync(MY_DAY_POLL_MS * 2);
    expect(read).toHaveBeenCalledTimes(2);
    setInterval(MY_DAY_LIVE_POLL_MS);
    poll.answered();
    await vi.advanceTimersByTimeAsync(MY_DAY_LIVE_POLL_MS * 3);
    expect(read).toHaveBeenCalledTimes(5);
    setInterval(MY_DAY_POLL_MS);
    poll.answered();
    await vi.advanceTimersByTimeAsync(MY_DAY_POLL_MS - 1);
    expect(read).toHaveBeenCalledTimes(5);
    await vi.advanceTimersByTimeAsync(1);
    expect(read).toHaveBeenCalledTimes(6);
  });

  it('counts the interval from the latest answer, whatever read brought it', async () => {
    const { read, poll } = setup(MY_DAY_LIVE_POLL_MS);
    await vi.advanceTimersByTimeAsync(8000);
    poll.answered();
    await vi.advanceTimersByTimeAsync(9999);
    expect(read).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(read).toHaveBeenCalledTimes(1);
  });

  it('reads nothing while hidden and once at once when shown again', async () => {
    const { read, hide, show } = setup(MY_DAY_LIVE_POLL_MS);
    hide();
    await vi.advanceTimersByTimeAsync(MY_DAY_POLL_MS * 5);
    expect(read).not.toHaveBeenCalled();
    show();
    expect(read).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(MY_DAY_LIVE_POLL_MS);
    expect(read).toHaveBeenCalledTimes(2);
  });

  it('keeps polling after a failed read and never overlaps a slow one', async () => {
    let finish: () => void = () => undefined;
    const read = vi
      .fn<() => Promise<void>>()
      .mockImplementationOnce(() => Promise.reject(new Error('offline')))
      .mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)))
      .mockImplementation(() => Promise.resolve());
    const { hide, show } = setup(MY_DAY_LIVE_POLL_MS, read);
    await vi.advanceTimersByTimeAsync(MY_DAY_LIVE_POLL_MS * 2);
    expect(read).toHaveBeenCalledTimes(2);
    hide();
    show();
    await vi.advanceTimersByTimeAsync(MY_DAY_LIVE_POLL_MS * 3);
    expect(read).toHaveBeenCalledTimes(2);
    finish();
    await vi.advanceTimersByTimeAsync(MY_DAY_LIVE_POLL_MS);
    expect(read).toHaveBeenCalledTimes(3);
  });

  it('stops reading and listening once disposed', async () => {
    const { read, poll, listeners } = setup(MY_DAY_LIVE_POLL_MS);
    poll.dispose();
    await vi.advanceTimersByTimeAsync(MY_DAY_POLL_MS);
    expect(read).not.toHaveBeenCalled();
    expect(listeners.size).toBe(0);
  });
});
