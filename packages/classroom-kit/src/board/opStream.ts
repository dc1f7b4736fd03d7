// Seeded random operation streams for the differential test of the two board models. Values
// favour the edges where integer rules, clamping and string order can disagree: odd box widths,
// transforms at their bounds, colliding and future-dated z keys, surrogate pairs, scoped clears
// and kinds this code does not know.
import { create } from '@bufbuild/protobuf';
import type { MessageInitShape } from '@bufbuild/protobuf';
import { WireType } from '@bufbuild/protobuf/wire';
import { XF_MAX_IDS } from './constants';
import { timestampFromMs } from '@bufbuild/protobuf/wkt';
import type { BoardOp } from './generated/veltra/collab/v1/collab_pb';
import { BoardOpSchema } from './generated/veltra/collab/v1/collab_pb';
import type { ObjectProps, Op, TextRunSchema } from './generated/veltra/collab/v1/op_pb';
import {
  BoxSchema,
  ObjectPropsSchema,
  OpSchema,
  PageViewSchema,
  StageFrameSchema,
  TextRunsSchema,
} from './generated/veltra/collab/v1/op_pb';

/** A uniform integer in [0, n). */
export type Random = (n: number) => number;

/** mulberry32: small, fast and the same on every platform, so a failure replays from its seed. */
export function seededRandom(seed: number): Random {
  let s = seed >>> 0;
  return (n) => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    const u = (t ^ (t >>> 14)) >>> 0;
    return Math.floor((u / 2 ** 32) * n);
  };
}

const PAGES = ['p1', 'p2', ''];
// Ids and keys that order differently by UTF-8 byte and by UTF-16 code unit.
const IDS = ['a', 'b', 'c', 'a\u{1F600}', 'a\uFFFD', '\u00E9', 'Z'];
// Ids in operations also name objects that are not on the page.
const SOME_ID = [...IDS, 'missing'];
const UIDS = ['u1', 'u2', 'teacher'];
const TEXTS = ['', 'ab', 'a\nb', 'x\u{1F600}y', '\u{1F600}', ' lead and trail ', '\u00E9t\u00E9'];
const COLORS = ['', 'black', 'red', 'yellow', 'no-such-ink'];
const MATH = ['', 'x^2', '\\frac{a}{b}', '{'];
const INT32_MIN = -0x8000_0000;
const INT32_MAX = 0x7fff_ffff;
const UINT32_MAX = 0xffff_ffff;

/** One of the listed values, uniformly. */
function oneOf<T>(r: Random, values: readonly T[]): T {
  return values[r(values.length)] as T;
}

function between(r: Random, lo: number, hi: number): number {
  return lo + r(hi - lo + 1);
}

/** A sint32: mostly board-sized, sometimes a clamping bound or the type's extremes. */
function coord(r: Random): number {
  switch (r(8)) {
    case 0:
      return oneOf(r, [INT32_MIN, INT32_MAX, 10_000_000, -10_000_000, 10_000_001, -10_000_001]);
    case 1:
      return between(r, -200, 200) * 2 + 1;
    default:
      return between(r, -20_000, 20_000);
  }
}

/** A uint32 size: zero, small, odd, or huge. */
function size(r: Random): number {
  return oneOf(r, [0, 1, 2, 3, 4, 7, 8, 18, 99_999, 100_000, 100_001, UINT32_MAX, r(200)]);
}

function rotation(r: Random): number {
  return oneOf(r, [
    0,
    18_000,
    -18_000,
    18_001,
    -17_999,
    36_000,
    INT32_MAX,
    INT32_MIN,
    r(72_001) - 36_000,
  ]);
}

/** Splits text into runs, sometimes through a surrogate pair (the halves then fail to rejoin). */
function runsOf(r: Random, text: string): MessageInitShape<typeof TextRunsSchema> {
  const items: MessageInitShape<typeof TextRunSchema>[] = [];
  let at = 0;
  while (at < text.length) {
    const end = Math.min(text.length, at + 1 + r(3));
    items.push({
      text: text.slice(at, end),
      color: oneOf(r, COLORS),
      fontSize: size(r),
      bold: r(2) === 0,
      italic: r(3) === 0,
      math: r(4) === 0 ? oneOf(r, MATH) : '',
    });
    at = end;
  }
  if (r(5) === 0) items.push({ text: 'extra', color: 'blue', fontSize: 30 });
  return { items };
}

function props(r: Random): ObjectProps {
  const p = create(ObjectPropsSchema, {
    points: Array.from({ length: r(9) }, () => coord(r)),
  });
  if (r(2)) p.color = oneOf(r, COLORS);
  if (r(2)) p.size = size(r);
  if (r(2)) p.box = create(BoxSchema, { x: coord(r), y: coord(r), w: coord(r), h: coord(r) });
  if (r(2)) p.text = oneOf(r, TEXTS);
  if (r(2)) p.fontSize = size(r);
  if (r(4) === 0) p.assetId = oneOf(r, ['', 'asset-1']);
  if (r(2)) p.rotation = rotation(r);
  if (r(4) === 0) p.locked = r(2) === 0;
  if (r(4) === 0) p.trace = r(2) === 0;
  if (r(4) === 0) p.dashed = r(2) === 0;
  if (r(4) === 0) p.brush = r(4);
  if (r(4) === 0) p.ink = Uint8Array.from({ length: r(4) }, () => r(256));
  if (r(4) === 0) p.bold = r(2) === 0;
  if (r(4) === 0) p.italic = r(2) === 0;
  if (r(3) === 0) p.runs = create(TextRunsSchema, runsOf(r, p.text ?? oneOf(r, TEXTS)));
  return p;
}

/** Keys that collide, run ahead of any clock, or hold characters outside the BMP. */
function zKey(r: Random): string {
  return oneOf(r, [
    '',
    'a',
    'a',
    'm',
    '0000000000a',
    'zzzzzzzzzzz',
    '~~~~~~~~~~~~',
    'a\u{1F600}',
    'a\uFFFD',
  ]);
}

/** Mostly a value inside the bounds, sometimes one at or just past them. */
function bounded(r: Random, edges: readonly number[], lo: number, hi: number): number {
  return r(4) === 0 ? oneOf(r, edges) : between(r, lo, hi);
}

type Kind = MessageInitShape<typeof OpSchema>['kind'];

/** A few ids, or a list that ends with a fresh id just inside or just past the id limit. */
function transformIds(r: Random): string[] {
  if (r(40) !== 0) return Array.from({ length: between(r, 1, 5) }, () => oneOf(r, SOME_ID));
  const filler = Array<string>(oneOf(r, [XF_MAX_IDS - 1, XF_MAX_IDS])).fill(oneOf(r, SOME_ID));
  return [...filler, oneOf(r, IDS)];
}

function transform(r: Random): Kind {
  const m = (): number =>
    bounded(r, [50_000_000, -50_000_000, 50_000_001, 0], -3_000_000, 3_000_000);
  const t = (): number => bounded(r, [1_000_000, -1_000_000, 1_000_001], -10_000, 10_000);
  const value = {
    ids: transformIds(r),
    a: m(),
    b: m(),
    c: m(),
    d: m(),
    e: t(),
    f: t(),
    rotation: rotation(r),
    scale: bounded(r, [49_999, 50_000, 50_000_000, 50_000_001], 50_000, 3_000_000),
  };
  return { case: 'transformObjects', value };
}

function addObject(r: Random, id: string): Kind {
  const object = {
    id,
    type: r(12),
    groupId: oneOf(r, ['', 'g']),
    zKey: zKey(r),
    uid: oneOf(r, ['', ...UIDS]),
    props: props(r),
  };
  return { case: 'addObject', value: { object: r(30) === 0 ? undefined : object } };
}

function setProps(r: Random, id: string): Kind {
  return { case: 'setProps', value: { id, props: r(30) === 0 ? undefined : props(r) } };
}

function clearPage(r: Random): Kind {
  const scope = oneOf(r, [0, 1, 2, 2, 3, 3, 3, 7]);
  const objectIds = Array.from({ length: r(4) }, () => oneOf(r, SOME_ID));
  return { case: 'clearPage', value: { scope, authors: r(2) ? [oneOf(r, UIDS)] : [], objectIds } };
}

function setView(r: Random): Kind {
  const view = { x: coord(r), y: coord(r), zoom: oneOf(r, [0, 1000, 4000, UINT32_MAX]) };
  const value = { view: r(4) === 0 ? undefined : create(PageViewSchema, view), sentMs: 5n };
  return { case: 'setView', value };
}

// Page kinds, repeated by weight: objects must live long enough to be changed many times.
const PAGE_KINDS: readonly ((r: Random, id: string) => Kind)[] = [
  addObject,
  addObject,
  addObject,
  setProps,
  setProps,
  setProps,
  transform,
  transform,
  transform,
  (r, id) => ({ case: 'reorder', value: { id, zKey: zKey(r) } }),
  (r, id) => ({ case: 'textLock', value: { id, lock: r(3) !== 0 } }),
  (_r, id) => ({ case: 'delete', value: { id } }),
  clearPage,
  (r) => ({ case: 'restore', value: { clearSeq: BigInt(r(1000)) } }),
  (r) => ({ case: 'setPageBackground', value: { background: oneOf(r, [-1, 0, 16, r(16)]) } }),
  setView,
];

function pageKind(r: Random): Kind {
  return oneOf(r, PAGE_KINDS)(r, oneOf(r, IDS));
}

function boardKind(r: Random): Kind {
  switch (r(4)) {
    case 0:
      return {
        case: 'setPermission',
        value: { writers: [oneOf(r, UIDS)], writersAuto: r(2) === 0 },
      };
    case 1:
      return { case: 'setBoardOptions', value: { showAuthors: r(2) === 0, mathFamily: r(3) } };
    case 2:
      return {
        case: 'setStageFrame',
        value: { frame: create(StageFrameSchema, { w: 5000, h: 5000 }) },
      };
    default:
      return { case: 'setBoardVisible', value: { visible: r(2) === 0 } };
  }
}

// Field 34 of Op: a kind newer than this code, carried as an unknown field.
const UNKNOWN_KIND = 34;

function op(r: Random): Op {
  if (r(40) === 0) {
    const unknown = create(OpSchema, { pageId: oneOf(r, PAGES) });
    unknown.$unknown = [
      { no: UNKNOWN_KIND, wireType: WireType.LengthDelimited, data: Uint8Array.of(2, 8, 1) },
    ];
    return unknown;
  }
  const board = r(20) === 0;
  return create(OpSchema, {
    pageId: board ? '' : oneOf(r, PAGES),
    kind: board ? boardKind(r) : pageKind(r),
  });
}

/**
 * `count` operations as the server would fan them out: sender, sequence number (sometimes none
 * or out of order) and, in `serverTs`, the local clock of the receiver, which sometimes jumps
 * past the text lock lifetime.
 */
export function opStream(r: Random, count: number): BoardOp[] {
  const out: BoardOp[] = [];
  let nowMs = 1_000_000;
  for (let i = 1; i <= count; i++) {
    nowMs += oneOf(r, [0, 1, 1000, 59_999, 60_000]);
    const seq = oneOf(r, [i, i, i, 0, Math.max(0, i - 50)]);
    out.push(
      create(BoardOpSchema, {
        seq: BigInt(seq),
        op: op(r),
        uid: oneOf(r, UIDS),
        serverTs: timestampFromMs(nowMs),
      }),
    );
  }
  return out;
}
