// What the class room does for Focus — the one place the room screen wires the focus controller:
// `useRoomFocus` while the class is on screen (enter, channel state, retry on the next press), and
// the pill and toast texts of the view. Leaving the class goes through `unlockAll` (./focus).

import { useEffect, useSyncExternalStore } from 'react';
import type { FocusController, FocusView, StudentFocus } from '../lib/focus/controller';
import { focus } from './focus';

export interface RoomFocusInput {
  sessionId: string;
  focusOn: boolean;
  captureBlock: boolean;
  /** The realtime channel is up. */
  wsOnline: boolean;
  /** Counts the reads of the class session: each one enters again, which retries what failed. */
  reads?: number;
}

export type FocusPillTone = 'busy' | 'locked' | 'warning';

/** The status pill of the room for a view, or null when there is none. */
export function focusPillOf(view: FocusView): { key: string; tone: FocusPillTone } | null {
  switch (view.focus) {
    case 'locking':
      return { key: 'focus.locking', tone: 'busy' };
    case 'on':
      return { key: 'focus.on', tone: 'locked' };
    case 'unlockedOffline':
      return { key: 'focus.unlockedOffline', tone: 'warning' };
    default:
      return null;
  }
}

/** The toast for a change of the view's focus, or null. */
export function focusToastOf(previous: StudentFocus, next: StudentFocus): string | null {
  if (previous === next) return null;
  if (next === 'off') return 'focus.turnedOff';
  if (previous === 'off' && (next === 'locking' || next === 'on')) return 'focus.turnedOn';
  return null;
}

export function useFocusView(controller: FocusController = focus): FocusView {
  return useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.view(),
  );
}

/**
 * Drives the controller while the class is on screen (`input` null: not in the class). Every
 * successful re-read of the class session must also call `focus.gqlOk()`.
 */
export function useRoomFocus(
  input: RoomFocusInput | null,
  controller: FocusController = focus,
): FocusView {
  const sessionId = input?.sessionId;
  const focusOn = input?.focusOn;
  const captureBlock = input?.captureBlock;
  const wsOnline = input?.wsOnline;
  const reads = input?.reads;
  useEffect(() => {
    if (sessionId === undefined || focusOn === undefined || captureBlock === undefined) return;
    controller.enter({ sessionId, focusOn, captureBlock });
  }, [controller, sessionId, focusOn, captureBlock, reads]);
  useEffect(() => {
    if (sessionId === undefined) return;
    // However the class leaves the screen (a way out that did not unlock first, Back, a link
    // handed over), the machine is never left locked.
    return () => void controller.unlockAll();
  }, [controller, sessionId]);
  useEffect(() => {
    if (wsOnline !== undefined) controller.setWsOnline(wsOnline);
  }, [controller, wsOnline]);

  const view = useFocusView(controller);
  const failed = view.failed;
  useEffect(() => {
    if (!failed) return;
    // After a failed lock, the next press anywhere tries again (a browser allows full screen
    // only inside a press).
    const retry = (event: Event) => {
      if ((event as Partial<KeyboardEvent>).key === 'Escape') return;
      controller.retryLock();
    };
    window.addEventListener('pointerdown', retry, true);
    window.addEventListener('keydown', retry, true);
    return () => {
      window.removeEventListener('pointerdown', retry, true);
      window.removeEventListener('keydown', retry, true);
    };
  }, [controller, failed]);
  return view;
}
