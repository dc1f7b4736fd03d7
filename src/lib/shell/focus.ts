// The focus bridge: the window lock the focus controller drives. Inside the host it is the
// focus-lock plugin; in a browser the best available stand-in is full screen plus leave reports.

import type { VeltraHostBridge } from '../../host-bridge';
import { listenCancellable } from './host-events';

export type FocusCapability = string;

export type FocusBridgeEvent =
  | { type: 'lost'; cause: string; at: Date }
  | { type: 'returned'; at: Date }
  | { type: 'screens'; count: number; at: Date };

export type FocusListener = (event: FocusBridgeEvent) => void;

export interface FocusBridge {
  capabilities(): Promise<FocusCapability[]>;
  lock(): Promise<void>;
  unlock(): Promise<void>;
  setCaptureBlock(on: boolean): Promise<void>;
  subscribe(listener: FocusListener): () => void;
}

/** Turns a "focus-lock://changed" payload into an event; anything malformed is dropped. */
export function focusEventOf(payload: unknown): FocusBridgeEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { type, cause, count, at } = payload as Record<string, unknown>;
  if (typeof at !== 'number' || !Number.isFinite(at)) return null;
  const when = new Date(at);
  if (type === 'lost' && typeof cause === 'string') return { type, cause, at: when };
  if (type === 'returned') return { type, at: when };
  if (type === 'screens' && typeof count === 'number') return { type, count, at: when };
  return null;
}

export function hostFocusBridge(host: VeltraHostBridge): FocusBridge {
  return {
    async capabilities() {
      const list = await host.invoke('plugin:focus-lock|capabilities');
      return Array.isArray(list) ? list.filter((c): c is string => typeof c === 'string') : [];
    },
    async lock() {
      await host.invoke('plugin:focus-lock|lock');
    },
    async unlock() {
      await host.invoke('plugin:focus-lock|unlock');
    },
    async setCaptureBlock(on) {
      await host.invoke('plugin:focus-lock|set_capture_block', { on });
    },
    subscribe(listener) {
      return listenCancellable(host, 'focus-lock://changed', (payload) => {
        const event = focusEventOf(payload);
        if (event) listener(event);
      });
    },
  };
}

export interface WebFocusBridge extends FocusBridge {
  /** Inside the press that enters the waiting room or class when Focus is already on. */
  enterFocusEarly(): Promise<void>;
  /** Leaves an early full screen that no lock adopted. */
  dropEarlyFullscreen(): Promise<void>;
}

export function webFocusBridge(
  doc: Document = document,
  win: Window = window,
  now: () => Date = () => new Date(),
): WebFocusBridge {
  const listeners = new Set<FocusListener>();
  let wanted = false;
  let lost = false;
  let early = false;
  let attached = false;

  const canFullscreen = (): boolean =>
    doc.fullscreenEnabled === true && typeof doc.documentElement.requestFullscreen === 'function';
  const isFull = (): boolean => doc.fullscreenElement != null;
  const inside = (): boolean => isFull() && doc.visibilityState === 'visible' && doc.hasFocus();
  const emit = (event: FocusBridgeEvent): void => {
    for (const listener of [...listeners]) listener(event);
  };

  const check = (cause: string): void => {
    if (!wanted) return;
    const isInside = inside();
    if (!isInside && !lost) {
      lost = true;
      emit({ type: 'lost', cause, at: now() });
    } else if (isInside && lost) {
      lost = false;
      emit({ type: 'returned', at: now() });
    }
  };
  const onScreenChange = (): void => check('LEFT_APP');
  const onWindowChange = (): void => check('SWITCHED_WINDOW');
  // Browsers allow full screen only inside a user gesture, so every press is a chance to return.
  const onPress = (event: Event): void => {
    if (!wanted || isFull()) return;
    if ((event as Partial<KeyboardEvent>).key === 'Escape') return;
    doc.documentElement.requestFullscreen().catch(() => undefined);
  };

  const attach = (): void => {
    if (attached) return;
    attached = true;
    doc.addEventListener('fullscreenchange', onScreenChange);
    doc.addEventListener('visibilitychange', onScreenChange);
    win.addEventListener('blur', onWindowChange);
    win.addEventListener('focus', onWindowChange);
    win.addEventListener('pointerdown', onPress, true);
    win.addEventListener('keydown', onPress, true);
  };
  const detach = (): void => {
    if (!attached) return;
    attached = false;
    doc.removeEventListener('fullscreenchange', onScreenChange);
    doc.removeEventListener('visibilitychange', onScreenChange);
    win.removeEventListener('blur', onWindowChange);
    win.removeEventListener('focus', onWindowChange);
    win.removeEventListener('pointerdown', onPress, true);
    win.removeEventListener('keydown', onPress, true);
  };

  return {
    capabilities: () => Promise.resolve(canFullscreen() ? ['FOCUS_LOCK'] : []),
    async lock() {
      if (!isFull()) await doc.documentElement.requestFullscreen();
      early = false;
      wanted = true;
      lost = false;
      attach();
    },
    async unlock() {
      wanted = false;
      lost = false;
      early = false;
      detach();
      if (isFull()) await doc.exitFullscreen().catch(() => undefined);
    },
    setCaptureBlock: () => Promise.resolve(),
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    async enterFocusEarly() {
      if (isFull() || !canFullscreen()) return;
      await doc.documentElement.requestFullscreen();
      early = true;
    },
    async dropEarlyFullscreen() {
      if (!early || wanted) return;
      early = false;
      if (isFull()) await doc.exitFullscreen().catch(() => undefined);
    },
  };
}
