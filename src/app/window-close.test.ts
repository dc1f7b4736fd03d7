import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerCloseRequest } from './window-close';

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
    ['fails', () => Promise.reject(new Error('offline')), 0],
    // Leaving gets 1.5 s, not a moment less.
    ['never answers', () => new Promise<never>(() => undefined), 1500],
  ])('closes anyway when leaving %s, after %i ms', async (_what, leave, after) => {
    vi.useFakeTimers();
    let closed = false;
    void answerCloseRequest('s1', () => ({ locked: false, focus: 'off' }), leave).then(
      (kept) => (closed = !kept),
    );
    if (after > 0) {
      await vi.advanceTimersByTimeAsync(after - 1);
      expect(closed).toBe(false);
    }
    await vi.advanceTimersByTimeAsync(1);
    expect(closed).toBe(true);
  });
});
