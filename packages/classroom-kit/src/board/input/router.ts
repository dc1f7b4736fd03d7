// Pointer input on the board's hit layer: which pointer draws (mouse, pen, finger), palms and
// stray fingers ignored, a young finger stroke turned into a pinch by a second finger.

import { BOARD_H, BOARD_W, type Tool } from '../constants';
import { pressureScale } from '../engine/ink';

export const PALM_WIDTH_PX = 60;
export const PALM_PEN_GRACE_MS = 1_500;
export const PINCH_WINDOW_MS = 120;

/** What the router drives. */
export interface InputTarget {
  getState(): { tool: Tool; canWrite: boolean };
  beginStroke(x: number, y: number, pressure?: number, hold?: boolean): boolean;
  moveStrokeBatch(samples: readonly number[]): void;
  releaseStroke(): void;
  endStroke(): void;
  abortStroke(): void;
  tapReadonly(): void;
  eraseAt(x: number, y: number, unitsPerPx?: number): 'erased' | 'notYours' | 'none';
  endErase(): void;
}

export interface InputCallbacks {
  /** Client px → board units. */
  toBoard(clientX: number, clientY: number): [number, number];
  onReadonlyTap?: () => void;
  /** A student tried to erase someone else's ink; told once per drag. */
  onNotYours?: () => void;
  /** Board units per CSS px at the current view. */
  unitsPerPx?: () => number;
  /** Monotonic ms; defaults to the page's clock. */
  now?: () => number;
  setTimeout?: (run: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
}

const DRAWING_TOOLS: readonly Tool[] = ['pen', 'highlight', 'shape'];

/** A finger that may be a palm: too wide, or too soon after the pen. */
export function ignorePointer(
  e: { pointerType: string; width: number },
  lastPenAt: number,
  now: number,
): boolean {
  if (e.pointerType !== 'touch') return false;
  return e.width > PALM_WIDTH_PX || palmAfterPen(lastPenAt, now);
}

export function palmAfterPen(lastPenAt: number, now: number): boolean {
  return now - lastPenAt < PALM_PEN_GRACE_MS;
}

interface Drag {
  pointerId: number;
  touch: boolean;
  at: number;
  hold: unknown;
  erasing: boolean;
  toldNotYours: boolean;
}

/** Attaches the router to the board's hit layer; returns the detach function. */
export function attachBoardInput(
  element: HTMLElement,
  target: InputTarget,
  callbacks: InputCallbacks,
): () => void {
  const now = callbacks.now ?? (() => performance.now());
  const later = callbacks.setTimeout ?? ((run, ms) => globalThis.setTimeout(run, ms));
  const cancel =
    callbacks.clearTimeout ??
    ((handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>));
  let drag: Drag | null = null;
  let lastPenAt = -Infinity;
  const fingers = new Set<number>();
  const ignored = new Set<number>();

  const end = (commit: boolean) => {
    if (!drag) return;
    cancel(drag.hold);
    if (drag.erasing) target.endErase();
    else if (commit) target.endStroke();
    else target.abortStroke();
    drag = null;
  };

  const erase = (d: Drag, clientX: number, clientY: number) => {
    const [x, y] = callbacks.toBoard(clientX, clientY);
    const result = target.eraseAt(x, y, callbacks.unitsPerPx?.() ?? 1);
    if (result === 'notYours' && !d.toldNotYours) {
      d.toldNotYours = true;
      callbacks.onNotYours?.();
    }
  };

  const down = (e: PointerEvent) => {
    const t = now();
    if (e.pointerType === 'pen') lastPenAt = t;
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    if (ignorePointer(e, lastPenAt, t)) {
      ignored.add(e.pointerId);
      return;
    }
    if (e.pointerType === 'touch') {
      fingers.add(e.pointerId);
      if (fingers.size > 1) {
        // A second finger: a stroke younger than the pinch window was the start of a pinch.
        if (drag?.touch && t - drag.at < PINCH_WINDOW_MS) end(false);
        ignored.add(e.pointerId);
        return;
      }
    }
    const state = target.getState();
    if (!state.canWrite) {
      target.tapReadonly();
      callbacks.onReadonlyTap?.();
      return;
    }
    // A drag that never saw its pointer-up is finished first, not lost.
    end(true);
    const touch = e.pointerType === 'touch';
    if (state.tool === 'eraser') {
      drag = {
        pointerId: e.pointerId,
        touch,
        at: t,
        hold: null,
        erasing: true,
        toldNotYours: false,
      };
      element.setPointerCapture?.(e.pointerId);
      erase(drag, e.clientX, e.clientY);
      e.preventDefault();
      return;
    }
    if (!DRAWING_TOOLS.includes(state.tool)) return;
    const [x, y] = callbacks.toBoard(e.clientX, e.clientY);
    const pressure = pressureScale(e.pressure, e.pointerType === 'pen');
    if (!target.beginStroke(x, y, pressure, touch)) return;
    element.setPointerCapture?.(e.pointerId);
    const hold = touch ? later(() => target.releaseStroke(), PINCH_WINDOW_MS) : null;
    drag = { pointerId: e.pointerId, touch, at: t, hold, erasing: false, toldNotYours: false };
    e.preventDefault();
  };

  const move = (e: PointerEvent) => {
    if (e.pointerType === 'pen') lastPenAt = now();
    if (!drag || e.pointerId !== drag.pointerId) return;
    // The button was released outside the board.
    if (e.pointerType === 'mouse' && e.buttons === 0) {
      end(true);
      return;
    }
    if (drag.erasing) {
      erase(drag, e.clientX, e.clientY);
      return;
    }
    const events = e.getCoalescedEvents?.() ?? [];
    const samples: number[] = [];
    for (const one of events.length > 0 ? events : [e]) {
      const [x, y] = callbacks.toBoard(one.clientX, one.clientY);
      samples.push(x, y, one.timeStamp);
    }
    target.moveStrokeBatch(samples);
  };

  const up = (e: PointerEvent) => {
    fingers.delete(e.pointerId);
    if (ignored.delete(e.pointerId)) return;
    if (drag && e.pointerId === drag.pointerId) end(e.type !== 'pointercancel');
  };

  element.addEventListener('pointerdown', down);
  element.addEventListener('pointermove', move);
  element.addEventListener('pointerup', up);
  element.addEventListener('pointercancel', up);
  element.addEventListener('lostpointercapture', up);
  return () => {
    end(true);
    element.removeEventListener('pointerdown', down);
    element.removeEventListener('pointermove', move);
    element.removeEventListener('pointerup', up);
    element.removeEventListener('pointercancel', up);
    element.removeEventListener('lostpointercapture', up);
  };
}

/** Client px → board units for a box showing the whole 1600 × 900 frame. */
export function boxToBoard(
  element: HTMLElement,
): (clientX: number, clientY: number) => [number, number] {
  return (clientX, clientY) => {
    const r = element.getBoundingClientRect();
    return [((clientX - r.left) / r.width) * BOARD_W, ((clientY - r.top) / r.height) * BOARD_H];
  };
}
