// The board's keyboard shortcuts for the drawing tools and undo. Keys typed into a text field are
// the field's; undo and redo only act while the viewer may write.

import type { Tool } from '../constants';

/** What a shortcut drives. */
export interface HotkeyTarget {
  getState(): { canWrite: boolean };
  setTool(tool: Tool): void;
  undoOnce(): void;
  redoOnce(): void;
}

/** The parts of a key event the shortcuts read. */
export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

/** Tool keys (letter → tool) of the tools this board offers. */
export const TOOL_KEYS: Readonly<Partial<Record<Tool, string>>> = {
  pen: 'P',
  highlight: 'H',
  eraser: 'E',
};

function typingInto(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement
  );
}

function historyKey(e: KeyLike): 'undo' | 'redo' | null {
  const key = e.key.toLowerCase();
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}

/** Handles a shortcut; true when the key was the board's (the caller prevents its default). */
export function boardHotkey(e: KeyLike, target: HotkeyTarget): boolean {
  if (e.altKey || typingInto(e.target)) return false;
  if (e.ctrlKey || e.metaKey) {
    const step = historyKey(e);
    if (step === null || !target.getState().canWrite) return false;
    if (step === 'undo') target.undoOnce();
    else target.redoOnce();
    return true;
  }
  if (e.shiftKey) return false;
  const letter = e.key.toUpperCase();
  const tool = (Object.keys(TOOL_KEYS) as Tool[]).find((t) => TOOL_KEYS[t] === letter);
  if (!tool) return false;
  target.setTool(tool);
  return true;
}
