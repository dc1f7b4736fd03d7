// The board's state and keyboard for a React view: the engine's state as it changes, and its
// shortcuts while the view is shown.

import { useEffect, useSyncExternalStore } from 'react';
import type { BoardEngine, EngineState } from '@veltra/classroom-kit/engine';
import { boardHotkey, type HotkeyTarget } from '@veltra/classroom-kit/input';

export function useEngineState(engine: Pick<BoardEngine, 'getState' | 'subscribe'>): EngineState {
  return useSyncExternalStore(
    (cb) => engine.subscribe(cb),
    () => engine.getState(),
  );
}

/** Binds the board's shortcuts to the window while `active` (a hidden view takes no keys). */
export function useBoardHotkeys(engine: HotkeyTarget | null, active = true): void {
  useEffect(() => {
    if (!engine || !active) return;
    const onKey = (e: KeyboardEvent) => {
      if (boardHotkey(e, engine)) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [engine, active]);
}
