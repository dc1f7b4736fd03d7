// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useMinuteClock } from './use-my-day';

/** An instant given as the school's wall clock on 2026-09-30 (UTC+7). */
const at = (clock: string): number => Date.parse(`2026-09-30T${clock}+07:00`);

/** A class of 19:00–20:00 without an opening time of its own: it opens at 18:45. */
const schedule = () => [
  {
    startsAt: '2026-09-30T12:00:00.000Z',
    endsAt: '2026-09-30T13:00:00.000Z',
    entry: { state: 'NOT_YET', opensAt: null, sessionId: null },
  },
];

describe('the clock of My Day', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(at('18:43:30'));
  });
  afterEach(() => vi.useRealTimers());

  it('ticks on the whole minutes before the opening, although a new schedule arrives every 10 s', () => {
    const { result, rerender } = renderHook(({ lessons }) => useMinuteClock(lessons), {
      initialProps: { lessons: schedule() },
    });
    const seen: number[] = [];
    // Nine schedule reads, 10 s apart, each with a new list of lessons: 18:43:40 … 18:45:00.
    for (let read = 1; read <= 9; read += 1) {
      act(() => {
        vi.advanceTimersByTime(10_000);
      });
      rerender({ lessons: schedule() });
      seen.push(result.current);
    }
    expect(seen).toEqual([
      ...Array<number>(2).fill(at('18:43:30')),
      ...Array<number>(6).fill(at('18:44:00')),
      at('18:45:00'),
    ]);
  });
});
