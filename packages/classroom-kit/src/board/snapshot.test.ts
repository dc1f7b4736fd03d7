import { create, fromBinary, toBinary } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import { applyToPage } from './apply';
import type { ObjectProps, Op } from './generated/veltra/collab/v1/op_pb';
import {
  AddObjectSchema,
  BoardObjectSchema,
  BoxSchema,
  ObjectPropsSchema,
  OpSchema,
  SetPropsSchema,
  TextRunSchema,
  TextRunsSchema,
  TransformObjectsSchema,
} from './generated/veltra/collab/v1/op_pb';
import { newPage, ObjectType, ordered } from './model';
import { fromProtoObject, toProtoObject } from './props';

/** A small seeded generator, so a failure can be replayed from its seed. */
function random(seed: number): (n: number) => number {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

const IDS = ['a', 'b', 'c', 'd'];
const TYPES = [
  ObjectType.STROKE,
  ObjectType.HIGHLIGHT,
  ObjectType.TEXT,
  ObjectType.RECT,
  ObjectType.ELLIPSE,
  ObjectType.POLYGON,
];

function randomProps(r: (n: number) => number): ObjectProps {
  const big = (): number => r(2) * (r(2) ? 1 : -1) * (r(4) === 0 ? 2e7 : r(5000));
  const p = create(ObjectPropsSchema, {
    points: Array.from({ length: 2 * r(4) }, big),
  });
  if (r(2)) p.color = ['black', 'red', ''][r(3)] ?? '';
  if (r(2)) p.size = r(10);
  if (r(2)) p.box = create(BoxSchema, { x: big(), y: big(), w: r(900), h: r(900) });
  if (r(2)) p.text = ['', 'ab', 'a\nb'][r(3)] ?? '';
  if (r(2)) p.fontSize = r(3) === 0 ? 0 : r(200_000);
  if (r(2)) p.rotation = r(72_000) - 36_000;
  if (r(3) === 0) p.locked = r(2) === 1;
  if (r(3) === 0) p.trace = r(2) === 1;
  if (r(3) === 0) p.dashed = r(2) === 1;
  if (r(3) === 0) p.bold = r(2) === 1;
  if (r(3) === 0) p.brush = r(3);
  if (r(3) === 0) p.ink = new Uint8Array([r(256), r(256)]);
  if (r(3) === 0) {
    p.runs = create(TextRunsSchema, {
      items: [
        create(TextRunSchema, { text: 'a', color: 'red', fontSize: r(3) }),
        create(TextRunSchema, { text: 'b', color: 'black', fontSize: 30, math: r(2) ? 'x' : '' }),
      ].slice(0, 1 + r(2)),
    });
  }
  return p;
}

function randomOp(r: (n: number) => number): Op {
  const id = IDS[r(IDS.length)] ?? 'a';
  switch (r(3)) {
    case 0: {
      const object = create(BoardObjectSchema, {
        id,
        type: TYPES[r(TYPES.length)] ?? ObjectType.STROKE,
        zKey: String(r(5)),
        props: randomProps(r),
      });
      return create(OpSchema, {
        kind: { case: 'addObject', value: create(AddObjectSchema, { object }) },
      });
    }
    case 1:
      return create(OpSchema, {
        kind: { case: 'setProps', value: create(SetPropsSchema, { id, props: randomProps(r) }) },
      });
    default: {
      const m = (): number => (r(2) ? 1 : -1) * r(3_000_000);
      const value = create(TransformObjectsSchema, {
        ids: [id, IDS[r(IDS.length)] ?? 'a'],
        a: m(),
        b: m(),
        c: m(),
        d: m(),
        e: r(20_000) - 10_000,
        f: r(20_000) - 10_000,
        rotation: r(72_000) - 36_000,
        scale: 50_000 + r(3_000_000),
      });
      return create(OpSchema, { kind: { case: 'transformObjects', value } });
    }
  }
}

describe('a page loaded from a snapshot', () => {
  // Late joiners load the page from its wire encoding; it must equal the page of the clients
  // that applied every operation, or the two would draw differently from then on.
  it.each([1, 2, 3, 4])('equals the page that applied the operations (seed %i)', (seed) => {
    const r = random(seed);
    const page = newPage();
    for (let step = 0; step < 2500; step++) {
      // Operations arrive encoded, as from the server.
      const op = fromBinary(OpSchema, toBinary(OpSchema, randomOp(r)));
      applyToPage(page, op, 'u', step, { nowMs: 0 });
      for (const o of ordered(page)) {
        expect(fromProtoObject(toProtoObject(o)), `seed ${seed} step ${step}`).toEqual(o);
      }
    }
  });
});
