import { describe, expect, it, vi } from 'vitest';
import {
  rejoinDelay,
  rejoinLostAt,
  rejoinOutcome,
  settleWithin,
  takeSeatRetryMs,
  type RejoinStepKind,
  type RoomViewKind,
} from './rules';

const fixed = (r: number) => () => r;

describe('takeSeatRetryMs', () => {
  it.each([
    [0, 0, 500],
    [0, 0.5, 1_000],
    [1, 0.5, 2_000],
    [2, 0.5, 4_000],
    [2, 0.999, 5_996],
    [1, 0, 1_000],
  ])('attempt %d with r = %d waits %d ms', (attempt, r, ms) => {
    expect(takeSeatRetryMs(attempt, fixed(r))).toBe(ms);
  });

  it('spends at most about 10.5 s on all three retries, well inside an admission', () => {
    const total = [0, 1, 2].reduce(
      (sum, attempt) => sum + takeSeatRetryMs(attempt, fixed(0.9999)),
      0,
    );
    expect(total).toBeLessThan(10_500);
  });
});

describe('rejoinDelay', () => {
  const lostAt = 100_000;
  it.each([
    ['first attempt inside the window', lostAt + 10_000, true, 0.5, 3_000],
    ['first attempt with the window gone goes at once', lostAt + 60_001, true, 0.5, 0],
    ['later attempt with the window gone takes a step', lostAt + 61_000, false, 0.5, 3_000],
    ['an attempt lands just after the mark instead of late', lostAt + 59_000, false, 0.9, 1_001],
    ['a short step stays short', lostAt + 59_000, false, 0, 1_001],
    ['early in the window', lostAt, false, 0, 1_500],
  ])('%s', (_case, now, first, r, ms) => {
    expect(rejoinDelay(lostAt, now, first, fixed(r))).toBe(ms);
  });
});

describe('rejoinOutcome', () => {
  it.each<[RejoinStepKind, RoomViewKind | null, boolean, string]>([
    ['room', 'stage', true, 'joined'],
    ['flash', 'workspace', false, 'ended'],
    ['ask', 'workspace', false, 'lost'],
    ['lobby', 'stage', false, 'lost'],
    ['lobbyNeeded', 'board', false, 'lost'],
    ['lobby', 'workspace', true, 'retry'], // own work keeps its place
    ['error', 'workspace', true, 'retry'],
    ['error', 'stage', true, 'lost'],
    ['error', 'stage', false, 'retry'],
    ['error', null, true, 'lost'],
  ])('%s in view %s, expired %s → %s', (kind, view, expired, outcome) => {
    expect(rejoinOutcome(kind, { view, expired })).toBe(outcome);
  });
});

describe('rejoinLostAt', () => {
  it.each([
    ['a mark from the media screen', 'other', 5_000, 100_000, 5_000],
    ['a lost report without a mark already waited the window', 'lost', undefined, 100_000, 40_000],
    ['a removal without a mark starts now', 'removed', undefined, 100_000, 100_000],
  ])('%s', (_case, reason, since, now, at) => {
    expect(rejoinLostAt(reason, since, now)).toBe(at);
  });
});

describe('settleWithin', () => {
  it('gives the fallback at the limit and leaves the request running for the next attempt', async () => {
    vi.useFakeTimers();
    try {
      let answer: (value: string) => void = () => undefined;
      const request = new Promise<string>((resolve) => (answer = resolve));
      const first = settleWithin(request, 4_000, 'error', globalThis);
      await vi.advanceTimersByTimeAsync(4_000);
      await expect(first).resolves.toBe('error');
      const second = settleWithin(request, 4_000, 'error', globalThis);
      answer('room');
      await expect(second).resolves.toBe('room');
    } finally {
      vi.useRealTimers();
    }
  });

  it('reads a failed request as the fallback', async () => {
    await expect(
      settleWithin(Promise.reject(new Error('x')), 4_000, 'error', globalThis),
    ).resolves.toBe('error');
  });
});
