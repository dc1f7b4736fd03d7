// The TypeScript and the C++ board models must report the same changes and leave byte-identical
// pages after the same random operations: every client and the server draw from these pages. The C++ side is the
// veltra_board_replay tool of board-core (VELTRA_BOARD_REPLAY, or the dev build's copy).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { create, fromBinary, toJsonString } from '@bufbuild/protobuf';
import type { MessageInitShape, MessageShape } from '@bufbuild/protobuf';
import { sizeDelimitedEncode, sizeDelimitedPeek } from '@bufbuild/protobuf/wire';
import { timestampFromMs, timestampMs } from '@bufbuild/protobuf/wkt';
import { beforeAll, describe, expect, it } from 'vitest';
import type { PageChange, PropsMode } from './apply';
import { applyToPage } from './apply';
import { backgroundValue } from './constants';
import type { BoardOp } from './generated/veltra/collab/v1/collab_pb';
import {
  BoardOpSchema,
  GetOpsResponseSchema,
  PageSnapshotSchema,
} from './generated/veltra/collab/v1/collab_pb';
import { ClearScope, OpSchema } from './generated/veltra/collab/v1/op_pb';
import type { PageState } from './model';
import { newPage, ordered } from './model';
import { opStream, seededRandom } from './opStream';
import { toProtoObject } from './props';

const REPLAY =
  process.env.VELTRA_BOARD_REPLAY ??
  fileURLToPath(new URL('../../../../build/board-core/tools/veltra_board_replay', import.meta.url));
// Any seed may be tried here; a disagreement it finds is kept as an apply vector in testdata/board.
const SEED = 20_261_213;
const OPS = 100_000;
// Pages are compared after every CHECKPOINT operations, so a failure points near its cause.
const CHECKPOINT = 100;

type Pages = Map<string, PageState>;

function concat(parts: readonly Uint8Array[]): Uint8Array {
  return Buffer.concat(parts);
}

type Schema = typeof PageSnapshotSchema | typeof GetOpsResponseSchema;

interface Written {
  bytes: Uint8Array;
  schema: Schema;
}

function written<S extends Schema>(schema: S, message: MessageShape<S>): Written {
  return { bytes: sizeDelimitedEncode(schema, message), schema };
}

/** The page as the replay tool writes it: its snapshot, then its background and text locks. */
function encodePage(pageId: string, page: PageState): Written[] {
  const snapshot = create(PageSnapshotSchema, {
    pageId,
    seq: BigInt(page.seq),
    objects: ordered(page).map((o) => toProtoObject(o)),
    view: page.view,
  });
  const rest = create(GetOpsResponseSchema);
  if (page.background !== undefined) {
    const background = backgroundValue(page.background);
    rest.ops.push(
      create(BoardOpSchema, {
        op: { pageId, kind: { case: 'setPageBackground', value: { background } } },
      }),
    );
  }
  for (const id of [...page.locks.keys()].sort()) {
    const at = page.lockAt.get(id);
    rest.ops.push(
      create(BoardOpSchema, {
        uid: page.locks.get(id),
        serverTs: at === undefined ? undefined : timestampFromMs(at),
        op: { pageId, kind: { case: 'textLock', value: { id, lock: true } } },
      }),
    );
  }
  return [written(PageSnapshotSchema, snapshot), written(GetOpsResponseSchema, rest)];
}

/** A change as the replay tool writes it: an operation of its kind naming what changed. */
function changeKind(change: PageChange): MessageInitShape<typeof OpSchema>['kind'] {
  switch (change.kind) {
    case 'none':
      return { case: undefined };
    case 'add':
      return { case: 'addObject', value: { object: { id: change.id } } };
    case 'props':
      return { case: 'setProps', value: { id: change.id } };
    case 'delete':
      return { case: 'delete', value: { id: change.id } };
    case 'reorder':
      return { case: 'reorder', value: { id: change.id } };
    case 'lock':
      return { case: 'textLock', value: { id: change.id } };
    case 'clear': {
      const scope = change.partial ? ClearScope.AUTHORS : ClearScope.ALL;
      return { case: 'clearPage', value: { scope, objectIds: change.ids } };
    }
    case 'restore':
      return { case: 'restore', value: { clearSeq: change.clearSeq } };
    case 'background':
      return { case: 'setPageBackground', value: {} };
    case 'transform':
      return { case: 'transformObjects', value: { ids: change.ids } };
    case 'view':
      return { case: 'setView', value: {} };
  }
}

interface Replayed {
  bytes: Uint8Array;
  written: Written[];
  /** For each record written: how many operations had been applied. */
  after: number[];
}

/** What the TypeScript model does, written like the replay tool's output. */
function replayHere(records: readonly BoardOp[], mode: PropsMode): Replayed {
  const pages: Pages = new Map();
  const out: Written[] = [];
  const after: number[] = [];
  let changes = create(GetOpsResponseSchema);
  records.forEach((record, i) => {
    const op = record.op ?? create(OpSchema);
    const page = pages.get(op.pageId) ?? newPage();
    pages.set(op.pageId, page);
    const nowMs = record.serverTs ? timestampMs(record.serverTs) : 0;
    const change = applyToPage(page, op, record.uid, record.seq, { nowMs, mode });
    changes.ops.push(
      create(BoardOpSchema, { seq: BigInt(i + 1), op: { kind: changeKind(change) } }),
    );
    if ((i + 1) % CHECKPOINT !== 0 && i + 1 !== records.length) return;
    const now = [
      written(GetOpsResponseSchema, changes),
      ...[...pages.keys()].sort().flatMap((id) => encodePage(id, pages.get(id) ?? newPage())),
    ];
    changes = create(GetOpsResponseSchema);
    out.push(...now);
    after.push(...now.map(() => i + 1));
  });
  return { bytes: concat(out.map((w) => w.bytes)), written: out, after };
}

/** Runs the replay tool; asynchronous, so the test worker stays responsive meanwhile. */
async function runReplay(args: readonly string[], input: Uint8Array): Promise<Uint8Array> {
  const child = spawn(REPLAY, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  const out: Buffer[] = [];
  const err: Buffer[] = [];
  child.stdout.on('data', (b: Buffer) => out.push(b));
  child.stderr.on('data', (b: Buffer) => err.push(b));
  child.stdin.end(input);
  const [status] = (await once(child, 'close')) as [number | null];
  expect(Buffer.concat(err).toString(), 'replay tool errors').toBe('');
  expect(status, 'replay tool exit status').toBe(0);
  return Buffer.concat(out);
}

function encodeStream(stream: readonly BoardOp[]): Uint8Array {
  return concat(stream.map((r) => sizeDelimitedEncode(BoardOpSchema, r)));
}

/** The size-delimited records of a replay output. */
function records(bytes: Uint8Array): Uint8Array[] {
  const out: Uint8Array[] = [];
  for (let at = 0; at < bytes.length;) {
    const peek = sizeDelimitedPeek(bytes.subarray(at));
    if (peek.eof) throw new Error(`truncated record at byte ${at}`);
    out.push(bytes.subarray(at + peek.offset, at + peek.offset + peek.size));
    at += peek.offset + peek.size;
  }
  return out;
}

/** The index of the first record that differs; the shorter length when one ends early. */
function firstDifferentRecord(a: readonly Uint8Array[], b: readonly Uint8Array[]): number {
  const i = a.findIndex((r, k) => k >= b.length || Buffer.compare(r, b[k] as Uint8Array) !== 0);
  return i < 0 ? a.length : i;
}

/** Shows the first record that differs, decoded. */
function firstDifference(here: Replayed, cpp: Uint8Array): string {
  const a = records(here.bytes);
  const b = records(cpp);
  const i = firstDifferentRecord(a, b);
  const schema = here.written[i]?.schema ?? GetOpsResponseSchema;
  const json = (r?: Uint8Array): string =>
    r ? toJsonString(schema, fromBinary(schema, r), { prettySpaces: 1 }) : 'nothing';
  const when = `record ${i}, after ${here.after[i] ?? 'all'} operations`;
  return `${when}\n--- TypeScript\n${json(a[i])}\n--- C++\n${json(b[i])}`;
}

describe('the C++ board model', () => {
  // One stream serves every check: generating and encoding it is the slow part.
  let input: Uint8Array = new Uint8Array();
  let arrived: BoardOp[] = [];
  beforeAll(() => {
    // Without the tool nothing is compared, which must not pass as agreement.
    if (!existsSync(REPLAY)) {
      throw new Error(`${REPLAY} is not built (scripts/build.sh builds it)`);
    }
    input = encodeStream(opStream(seededRandom(SEED), OPS));
    // The models apply what arrives: each record after its trip through the encoding.
    arrived = records(input).map((r) => fromBinary(BoardOpSchema, r));
  }, 120_000);

  it.each<PropsMode>(['replace', 'merge'])(
    'reports the same changes and leaves the same pages after 100 000 random operations (%s)',
    async (mode) => {
      const here = replayHere(arrived, mode);
      const cpp = await runReplay([mode, String(CHECKPOINT)], input);
      if (Buffer.compare(here.bytes, cpp) !== 0) expect.fail(firstDifference(here, cpp));
    },
    120_000,
  );

  it('encodes every operation to the same bytes', async () => {
    // Canonical field order and presence: C++ must re-encode each record to the UI's bytes.
    const echoed = await runReplay(['echo'], input);
    if (Buffer.compare(input, echoed) !== 0) {
      expect.fail(`operation ${firstDifferentRecord(records(input), records(echoed))} differs`);
    }
  }, 60_000);
});
