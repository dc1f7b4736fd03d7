import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerCloseRequest, CLOSE_LEAVE_MS } from './window-close';

afterEach(() => vi.useRealTimers());

describe('closing the window in class', () => {
  it.each([
    { view: { locked: true, focus: 'locked' }, kept: true, left: false },
    { view: { locked: false, focus: 'locking' }, kept: true, left: false },
    { view: { locked: false, focus: 'off' }, kept: false, left: true },
  ])('with focus $view.focus the window is kept: $kept', async ({ view, kept, left }) => {
    const leave = vi.fn(() => Promise.resolve());
    expect(await answerCloseRequest('s1', () => view, leave)).toBe(kept);
    expect(leave.mock.calls.length > 0).toBe(left);
  });

  it.each([
    ['fails', () => Promise.reject(new Error('offline'))],
    ['never answers', () => new Promise<never>(() => undefined)],
  ])('closes anyway when leaving %s', async (_what, leave) => {
    vi.useFakeTimers();
    const answer = answerCloseRequest('s1', () => ({ locked: false, focus: 'off' }), leave);
    await vi.advanceTimersByTimeAsync(CLOSE_LEAVE_MS);
    expect(await answer).toBe(false);
  });
});
