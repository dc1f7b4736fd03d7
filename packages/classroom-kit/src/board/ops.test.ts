import { fromBinary, toBinary } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import type { PropsMode } from './apply';
import { applyToPage } from './apply';
import { OpSchema } from './generated/veltra/collab/v1/op_pb';
import type { Op } from './generated/veltra/collab/v1/op_pb';
import { xfTranslate } from './intxf';
import type { BObject, BProps } from './model';
import { newPage, ObjectType } from './model';
import { ClearScope, ops } from './ops';

/** What a receiver applies: the operation after a trip through its binary encoding. */
function sent(op: Op): Op {
  return fromBinary(OpSchema, toBinary(OpSchema, op));
}

const styled: BObject = {
  id: 't1',
  type: ObjectType.TEXT,
  groupId: '',
  zKey: 'a',
  props: {
    points: [10, 20],
    text: 'Hi',
    color: 'black',
    fontSize: 30,
    bold: true,
    runs: [
      { text: 'H', color: 'black', fontSize: 30, bold: true, italic: false },
      { text: 'i', color: 'red', fontSize: 30, bold: false, italic: false },
    ],
  },
};

const traced: BObject = {
  id: 'r1',
  type: ObjectType.RECT,
  groupId: '',
  zKey: 'b',
  props: { points: [], box: { x: 0, y: 0, w: 10, h: 10 }, trace: true, dashed: true },
};

describe('set-props from the builders', () => {
  // Clients replace props whole and the server merges the fields present; both must end equal.
  it.each<[string, BObject, BProps, Partial<BProps>]>([
    [
      'a text box back to one style',
      styled,
      { points: [10, 20], text: 'Hi', color: 'black', fontSize: 30 },
      { bold: undefined, runs: undefined },
    ],
    [
      'un-tracing and un-dashing a shape',
      traced,
      // the tool clearing a flag sets it false; the memory form then drops it
      { points: [], box: { x: 0, y: 0, w: 10, h: 10 }, trace: false, dashed: false },
      { trace: undefined, dashed: undefined },
    ],
  ])('%s reaches clients and the server alike', (_name, stored, props, cleared) => {
    const results = (['replace', 'merge'] as PropsMode[]).map((mode) => {
      const page = newPage();
      page.objects.set(stored.id, structuredClone(stored));
      applyToPage(page, sent(ops.setProps('p1', stored.id, props)), 'u1', undefined, { mode });
      return page.objects.get(stored.id)?.props;
    });
    expect(results[0]).toEqual(results[1]);
    for (const [key, value] of Object.entries(cleared)) {
      expect(results[0]?.[key as keyof BProps], key).toEqual(value);
    }
  });
});

describe('page builders applied', () => {
  it('add, move, scoped clear and restore', () => {
    const page = newPage();
    const stroke: BObject = {
      id: 's1',
      type: ObjectType.STROKE,
      groupId: 'g',
      zKey: 'c',
      props: { points: [1, 2, 3, 4], size: 4, color: 'blue' },
    };
    expect(applyToPage(page, sent(ops.addObject('p1', stroke, 'student')), 'teacher')).toEqual({
      kind: 'add',
      id: 's1',
    });
    applyToPage(page, sent(ops.transformObjects('p1', ['s1'], xfTranslate(0.5, -1))), 'u');
    expect(page.objects.get('s1')?.props.points).toEqual([1.5, 1, 3.5, 3]);
    const clear = applyToPage(
      page,
      sent(ops.clearScoped('p1', ClearScope.STUDENTS, ['student'], ['s1', 'gone'])),
      'teacher',
      5,
    );
    expect(clear).toMatchObject({ kind: 'clear', ids: ['s1'], partial: true });
    expect(page.objects.size).toBe(0);
    expect(page.seq).toBe(5);
    expect(applyToPage(page, sent(ops.restore('p1', 5n)), 'teacher')).toEqual({
      kind: 'restore',
      clearSeq: 5n,
    });
  });

  it('board-level kinds change no page', () => {
    const page = newPage(2);
    expect(applyToPage(page, sent(ops.setCurrentPage('p2')), 'u', 3)).toEqual({ kind: 'none' });
    expect(page.seq).toBe(3);
  });
});
