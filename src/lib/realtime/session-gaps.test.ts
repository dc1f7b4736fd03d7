import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSessionGaps } from './session-gaps';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(withOfflinePoll = true) {
  const onResync = vi.fn();
  const onOfflinePoll = vi.fn();
  const gaps = createSessionGaps({
    onResync,
    onOfflinePoll: withOfflinePoll ? onOfflinePoll : undefined,
    random: () => 0.5,
  });
  return { gaps, onResync, onOfflinePoll };
}

describe('createSessionGaps', () => {
  it('reads nothing on the first connection: the screen has just read its data', async () => {
    const { gaps, onResync } = setup();
    gaps.setOnline(true);
    await vi.advanceTimersByTimeAsync(60000);
    expect(onResync).not.toHaveBeenCalled();
  });

  it('after a loss reads everything once, spread, even when the socket flaps during the wait', async () => {
    const { gaps, onResync } = setup();
    gaps.setOnline(true);
    gaps.setOnline(false);
    gaps.setOnline(true);
    await vi.advanceTimersByTimeAsync(500);
    gaps.setOnline(false);
    gaps.setOnline(true);
    await vi.advanceTimersByTimeAsync(999);
    expect(onResync).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(onResync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(60000);
    expect(onResync).toHaveBeenCalledTimes(1);
  });

  it('polls by itself while the socket is down, first after 5–10 s then every 10 s', async () => {
    const { gaps, onResync, onOfflinePoll } = setup();
    gaps.setOnline(false);
    await vi.advanceTimersByTimeAsync(7500);
    expect(onOfflinePoll).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(20000);
    expect(onOfflinePoll).toHaveBeenCalledTimes(3);
    gaps.setOnline(true);
    await vi.advanceTimersByTimeAsync(60000);
    expect(onOfflinePoll).toHaveBeenCalledTimes(3);
    expect(onResync).toHaveBeenCalledTimes(1);
  });

  it('polls with the full read when no lighter one is given', async () => {
    const { gaps, onResync } = setup(false);
    gaps.setOnline(false);
    await vi.advanceTimersByTimeAsync(7500);
    expect(onResync).toHaveBeenCalledTimes(1);
  });

  it('reports offline only after the grace period since the screen opened', async () => {
    const { gaps } = setup();
    gaps.setOnline(false);
    expect(gaps.isOffline()).toBe(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(gaps.isOffline()).toBe(true);
    gaps.setOnline(true);
    expect(gaps.isOffline()).toBe(false);
  });

  it('stops every timer when disposed', async () => {
    const { gaps, onResync, onOfflinePoll } = setup();
    gaps.setOnline(false);
    gaps.dispose();
    await vi.advanceTimersByTimeAsync(60000);
    expect(onOfflinePoll).not.toHaveBeenCalled();
    expect(onResync).not.toHaveBeenCalled();
  });
});
