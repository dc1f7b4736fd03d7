import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { systemTimers } from '../timers';
import { LOBBY_RECHECK_MS, type LobbyCheck } from './lobby-checks';
import { watchLobby } from './lobby-watch';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function watched(answers: (LobbyCheck | Error)[], hidden = () => false) {
  const ask = vi.fn(() => {
    const next = answers.shift() ?? 'waiting';
    return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
  });
  const onGone = vi.fn();
  const onExpired = vi.fn();
  const stop = watchLobby({ ask, isHidden: hidden, onGone, onExpired, timers: systemTimers });
  const beats = (n: number) => vi.advanceTimersByTimeAsync(n * LOBBY_RECHECK_MS);
  return { ask, onGone, onExpired, stop, beats };
}

describe('watchLobby', () => {
  it('asks every beat and stops for good once the entry is gone', async () => {
    const w = watched(['waiting', new Error('offline'), 'gone']);
    await w.beats(5);
    expect(w.ask).toHaveBeenCalledTimes(3);
    expect(w.onGone).toHaveBeenCalledTimes(1);
  });

  it('reports an expiry once, and keeps asking', async () => {
    const w = watched(['expired', 'expired', 'waiting']);
    await w.beats(4);
    expect(w.onExpired).toHaveBeenCalledTimes(1);
    expect(w.ask).toHaveBeenCalledTimes(4);
    expect(w.onGone).not.toHaveBeenCalled();
  });

  it('skips beats while the page is hidden or the last question is unanswered', async () => {
    let hidden = true;
    const w = watched([], () => hidden);
    await w.beats(2);
    expect(w.ask).not.toHaveBeenCalled();
    hidden = false;
    let answer: (check: LobbyCheck) => void = () => undefined;
    w.ask.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await w.beats(3);
    expect(w.ask).toHaveBeenCalledTimes(1);
    answer('gone');
    await w.beats(1);
    expect(w.onGone).toHaveBeenCalledTimes(1);
  });

  it('after stop, a late answer reports nothing', async () => {
    let answer: (check: LobbyCheck) => void = () => undefined;
    const w = watched([]);
    w.ask.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await w.beats(1);
    w.stop();
    answer('gone');
    await w.beats(2);
    expect(w.onGone).not.toHaveBeenCalled();
    expect(w.ask).toHaveBeenCalledTimes(1);
  });
});
