import { describe, expect, it } from 'vitest';

import { newPage, ObjectType, type BObject } from '../model';
import { currentId, newUndo, push, undo, UNDO_MAX } from './undo';

const obj = (id: string): BObject => ({
  id,
  type: ObjectType.STROKE,
  groupId: '',
  zKey: id,
  props: { points: [0, 0, 1, 1] },
});

describe('undo stack', () => {
  it('keeps the last 100 actions: the first of 101 can no longer be undone', () => {
    let state = newUndo();
    for (let i = 0; i <= UNDO_MAX; i += 1)
      state = push(state, { kind: 'add', obj: obj(`o${i}`), pageId: 'p' });
    expect(state.undo).toHaveLength(UNDO_MAX);
    expect(state.undo[0]).toMatchObject({ obj: { id: 'o1' } });
  });

  it('follows renames to the current id and stops on a cycle', () => {
    const renamed = new Map([
      ['a', 'b'],
      ['b', 'c'],
      ['x', 'y'],
      ['y', 'x'],
    ]);
    expect(currentId(renamed, 'a')).toBe('c');
    expect(['x', 'y']).toContain(currentId(renamed, 'x'));
  });

  it('an add then delete of the same object inside one step sends neither', () => {
    const page = newPage();
    let n = 0;
    const state = push(newUndo(), {
      kind: 'batch',
      pageId: 'p',
      items: [
        { kind: 'del', obj: obj('a') },
        { kind: 'add', obj: obj('b') },
        { kind: 'del', obj: obj('b') },
      ],
    });
    const step = undo(
      state,
      () => page,
      () => `fresh${(n += 1)}`,
    );
    // Undoing re-adds b then deletes it again: both drop; only a comes back.
    expect(step.ops.map((op) => op.kind.case)).toEqual(['addObject']);
    expect(step.state.renamed.get('a')).toBe('fresh2');
  });
});
