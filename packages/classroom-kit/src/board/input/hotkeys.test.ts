// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';

import { boardHotkey, type KeyLike } from './hotkeys';

function target(canWrite = true) {
  return {
    getState: () => ({ canWrite }),
    setTool: vi.fn(),
    undoOnce: vi.fn(),
    redoOnce: vi.fn(),
  };
}

const key = (k: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  target: document.body,
  ...mods,
});

describe('board shortcuts', () => {
  const cases: [string, KeyLike, string | null][] = [
    ['P picks the pen', key('p'), 'setTool:pen'],
    ['H picks the highlighter', key('H'), 'setTool:highlight'],
    ['E picks the eraser', key('e'), 'setTool:eraser'],
    ['Ctrl+Z undoes', key('z', { ctrlKey: true }), 'undoOnce'],
    ['⌘Z undoes', key('z', { metaKey: true }), 'undoOnce'],
    ['Ctrl+Shift+Z redoes', key('Z', { ctrlKey: true, shiftKey: true }), 'redoOnce'],
    ['Ctrl+Y redoes', key('y', { ctrlKey: true }), 'redoOnce'],
    ['a letter of no tool is not the board’s', key('q'), null],
    ['Shift+P is not a tool key', key('P', { shiftKey: true }), null],
    ['Alt+P is not a tool key', key('p', { altKey: true }), null],
    ['Ctrl+P is the browser’s', key('p', { ctrlKey: true }), null],
    [
      'keys typed into a field are the field’s',
      key('p', { target: document.createElement('input') }),
      null,
    ],
  ];

  it.each(cases)('%s', (_, event, called) => {
    const t = target();
    const handled = boardHotkey(event, t);
    const calls = [
      ...t.setTool.mock.calls.map(([tool]) => `setTool:${String(tool)}`),
      ...(t.undoOnce.mock.calls.length ? ['undoOnce'] : []),
      ...(t.redoOnce.mock.calls.length ? ['redoOnce'] : []),
    ];
    expect([handled, calls]).toEqual([called !== null, called ? [called] : []]);
  });

  it('undo and redo keys do nothing while the viewer may not write', () => {
    const t = target(false);
    expect(boardHotkey(key('z', { ctrlKey: true }), t)).toBe(false);
    expect(t.undoOnce).not.toHaveBeenCalled();
  });
});
