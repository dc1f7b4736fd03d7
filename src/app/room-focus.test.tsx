// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FocusController, type FocusView } from '../lib/focus/controller';
import type { FocusBridge } from '../lib/shell';
import type { FocusCapability } from '../lib/shell/focus';
import { focusPillOf, focusToastOf, useRoomFocus } from './room-focus';

describe('focus pill and toasts', () => {
  it.each([
    { focus: 'off', pill: null },
    { focus: 'locking', pill: { key: 'focus.locking', tone: 'busy' } },
    { focus: 'on', pill: { key: 'focus.on', tone: 'locked' } },
    { focus: 'unlockedOffline', pill: { key: 'focus.unlockedOffline', tone: 'warning' } },
  ] as const)('the pill of $focus', ({ focus, pill }) => {
    const view: FocusView = { focus, locked: false, failed: false };
    expect(focusPillOf(view)).toEqual(pill);
  });

  it.each([
    ['off', 'locking', 'focus.turnedOn'],
    ['off', 'on', 'focus.turnedOn'],
    ['on', 'off', 'focus.turnedOff'],
    ['locking', 'off', 'focus.turnedOff'],
    ['unlockedOffline', 'off', 'focus.turnedOff'],
    ['locking', 'on', null],
    ['on', 'unlockedOffline', null],
    ['unlockedOffline', 'locking', null],
    ['on', 'on', null],
  ] as const)('%s → %s shows %s', (previous, next, toast) => {
    expect(focusToastOf(previous, next)).toBe(toast);
  });
});

// A bridge whose lock fails the first time: the window lock itself cannot run in jsdom.
function failingOnceBridge(): FocusBridge & { locks: number; unlocks: number } {
  const bridge = {
    locks: 0,
    unlocks: 0,
    capabilities: () => Promise.resolve(['FOCUS_LOCK']),
    lock: () => {
      bridge.locks += 1;
      return bridge.locks === 1 ? Promise.reject(new Error('refused')) : Promise.resolve();
    },
    unlock: () => {
      bridge.unlocks += 1;
      return Promise.resolve();
    },
    setCaptureBlock: () => Promise.resolve(),
    subscribe: () => () => undefined,
  };
  return bridge;
}

describe('useRoomFocus', () => {
  it('enters the class and retries a failed lock on the next press other than Escape', async () => {
    const bridge = failingOnceBridge();
    const controller = new FocusController({ bridge, report: () => Promise.resolve() });
    const input = { sessionId: 's1', focusOn: true, captureBlock: false, wsOnline: true };
    const { result } = renderHook(() => useRoomFocus(input, controller));
    await act(() => controller.settled());
    expect(result.current).toEqual({ focus: 'on', locked: false, failed: true });

    await act(async () => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      await controller.settled();
    });
    expect(bridge.locks).toBe(1);

    await act(async () => {
      window.dispatchEvent(new Event('pointerdown'));
      await controller.settled();
    });
    expect(bridge.locks).toBe(2);
    expect(result.current).toEqual({ focus: 'on', locked: true, failed: false });
  });

  it('tries a failed capture block again at the next read of the class session', async () => {
    let attempts = 0;
    const bridge = {
      ...failingOnceBridge(),
      capabilities: () => Promise.resolve(['FOCUS_LOCK', 'CAPTURE_BLOCK'] as FocusCapability[]),
      setCaptureBlock: () => {
        attempts += 1;
        return attempts === 1 ? Promise.reject(new Error('busy')) : Promise.resolve();
      },
    };
    const controller = new FocusController({ bridge, report: () => Promise.resolve() });
    const input = { sessionId: 's1', focusOn: false, captureBlock: true, wsOnline: true };
    const { rerender } = renderHook(
      (reads: number) => useRoomFocus({ ...input, reads }, controller),
      {
        initialProps: 0,
      },
    );
    await act(() => controller.settled());
    expect(attempts).toBe(1);
    rerender(1);
    await act(() => controller.settled());
    expect(attempts).toBe(2);
  });

  it('lets go of the lock when the class leaves the screen by any way', async () => {
    const bridge = failingOnceBridge();
    const controller = new FocusController({ bridge, report: () => Promise.resolve() });
    const input = { sessionId: 's1', focusOn: true, captureBlock: false, wsOnline: true };
    const { result, unmount } = renderHook(() => useRoomFocus(input, controller));
    await act(async () => {
      await controller.settled();
      controller.retryLock();
      await controller.settled();
    });
    expect(result.current.locked).toBe(true);
    unmount();
    await controller.settled();
    expect(bridge.unlocks).toBe(1);
    expect(controller.view()).toEqual({ focus: 'off', locked: false, failed: false });
  });
});
