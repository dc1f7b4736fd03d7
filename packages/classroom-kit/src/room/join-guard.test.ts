import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createJoinGuard } from './join-guard';

/** A join request whose answer the test gives by hand. */
function pendingJoin() {
  let answer: () => void = () => undefined;
  let refuse: (error: Error) => void = () => undefined;
  const sent = vi.fn();
  const acted = vi.fn();
  const join = vi.fn(async (live: () => boolean) => {
    sent();
    await new Promise<void>((resolve, reject) => {
      answer = resolve;
      refuse = reject;
    });
    if (live()) acted();
  });
  return { join, sent, acted, answer: () => answer(), refuse: (e: Error) => refuse(e) };
}

describe('createJoinGuard', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('reports a join that has not finished after 30 s, and its late answer does nothing', async () => {
    const guard = createJoinGuard(globalThis);
    const slow = pendingJoin();
    const onFail = vi.fn();
    const done = guard.run(slow.join, onFail);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(onFail).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(onFail).toHaveBeenCalledTimes(1);
    slow.answer();
    await done;
    expect(slow.acted).not.toHaveBeenCalled();
    expect(onFail).toHaveBeenCalledTimes(1);
  });

  it('sends a retry only once the earlier request settled, and acts on the retry alone', async () => {
    const guard = createJoinGuard(globalThis);
    const first = pendingJoin();
    const second = pendingJoin();
    void guard.run(first.join, () => undefined);
    await vi.advanceTimersByTimeAsync(30_000);
    const retry = guard.run(second.join, vi.fn());
    await vi.advanceTimersByTimeAsync(0);
    expect(second.sent).not.toHaveBeenCalled();
    first.answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(second.sent).toHaveBeenCalledTimes(1);
    second.answer();
    await retry;
    expect(first.acted).not.toHaveBeenCalled();
    expect(second.acted).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a thrown join fails at once', true, 1],
    ['an answered join is no failure', false, 0],
  ])('%s', async (_case, throws, failures) => {
    const guard = createJoinGuard(globalThis);
    const join = pendingJoin();
    const onFail = vi.fn();
    const done = guard.run(join.join, onFail);
    await vi.advanceTimersByTimeAsync(0);
    if (throws) join.refuse(new Error('network'));
    else join.answer();
    await done;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(onFail).toHaveBeenCalledTimes(failures);
  });
});
