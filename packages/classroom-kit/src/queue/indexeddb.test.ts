import 'fake-indexeddb/auto';

import { create } from '@bufbuild/protobuf';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { OpSchema, type Op } from '../board/generated/veltra/collab/v1/op_pb';
import {
  IndexedDBQueue,
  LEASE_DEAD_MS,
  QUEUE_DB,
  pruneQueued,
  queueSummary,
  type IndexedDBQueueOptions,
} from './indexeddb';
import { MirroredQueue } from './mirrored';
import { decodeOp, encodeOp, QUEUE_MAX_BYTES } from './store';
import { closedByBrowser, watchConnections } from './testing/connections';
import { DiskMirror } from './testing/disk-mirror';

function op(opId: string, clientSeq: number, pageId = 'p1'): Op {
  return create(OpSchema, { opId, clientSeq: BigInt(clientSeq), pageId });
}

const summary = (ops: Op[]) => ops.map((o) => `${o.opId}#${o.clientSeq}`);

let factory: IDBFactory;
let now: number;

function session(options: IndexedDBQueueOptions = {}, board = 'b1') {
  return new IndexedDBQueue(board, {
    beat: false,
    ...options,
    env: {
      factory,
      now: () => now,
      setInterval: () => 0,
      clearInterval: () => undefined,
      onPageHide: () => undefined,
      ...options.env,
    },
  });
}

beforeEach(() => {
  factory = new IDBFactory();
  now = 1_000_000;
});
afterEach(() => vi.restoreAllMocks());

describe('sessions on one board', () => {
  it('keep their own numbering side by side and settle only their own operations', async () => {
    const a = session({ tab: 'a' });
    const b = session({ tab: 'b' });
    await a.renew();
    await b.renew();
    await a.put(op('a1', 1));
    await b.put(op('b1', 1));
    await a.put(op('a2', 2));
    await a.remove('a1');

    expect(summary(await a.load())).toEqual(['a2#2']);
    expect(summary(await b.load())).toEqual(['b1#1']);
  });

  it('take over a dead session after its lease runs out', async () => {
    const dead = session({ tab: 'z-dead' });
    await dead.renew();
    await dead.put(op('d1', 1));
    await dead.put(op('d2', 2));
    const alive = session({ tab: 'a-alive' });
    await alive.put(op('mine', 5));

    expect(summary(await alive.load())).toEqual(['mine#5']);
    now += LEASE_DEAD_MS;
    await alive.renew();
    expect(summary(await alive.adopt(0n))).toEqual(['d1#6', 'd2#7']);
    expect(summary(await alive.load())).toEqual(['mine#5', 'd1#6', 'd2#7']);
    expect(summary(await session({ tab: 'later' }).load())).toEqual([]);
  });

  it('treat another process as dead at once in single-instance mode', async () => {
    const before = session({ tab: 'old', proc: 'process-1', sole: true });
    await before.renew();
    await before.put(op('o1', 1));
    const restarted = session({ tab: 'new', proc: 'process-2', sole: true });
    expect(summary(await restarted.load())).toEqual(['o1#1']);
  });

  it('keep one row per operation when a renumbered operation is written again', async () => {
    const a = session({ tab: 'a' });
    await a.put(op('x', 1));
    await a.put(op('x', 9));
    expect(summary(await a.load())).toEqual(['x#9']);
  });
});

describe('settling', () => {
  it('removes this session’s operations by their key, without reading the board', async () => {
    const a = session({ tab: 'a' });
    for (let i = 1; i <= 50; i++) await a.put(op(`o${i}`, i));
    const reads = [
      vi.spyOn(IDBIndex.prototype, 'getAll'),
      vi.spyOn(IDBIndex.prototype, 'openCursor'),
      vi.spyOn(IDBObjectStore.prototype, 'openCursor'),
    ];
    for (let i = 1; i <= 49; i++) await a.remove(`o${i}`);
    expect(reads.map((spy) => spy.mock.calls.length)).toEqual([0, 0, 0]);
    // And removed they are: only the one left alone is still queued.
    expect(summary(await a.load())).toEqual(['o50#50']);
  });

  it('removes an operation another session held, wherever it is', async () => {
    const a = session({ tab: 'a' });
    const b = session({ tab: 'b' });
    await a.renew();
    await a.put(op('shared', 1));
    await b.remove('shared');
    expect(await a.load()).toEqual([]);
  });
});

describe('size', () => {
  it('counts every session’s bytes and follows puts and removals', async () => {
    const a = session({ tab: 'a' });
    const b = session({ tab: 'b' });
    await b.put(op('b1', 1));
    const one = encodeOp(op('a1', 1)).byteLength;
    expect(await a.bytes()).toBe(encodeOp(op('b1', 1)).byteLength);
    await a.put(op('a1', 1));
    expect(await a.bytes()).toBe(2 * one);
    await a.remove('a1');
    expect(await a.bytes()).toBe(one);
  });

  it('reports a queue it cannot count as full', async () => {
    const broken = session({
      env: {
        factory: {
          open: () => {
            throw new Error('storage gone');
          },
        } as unknown as IDBFactory,
      },
    });
    expect(await broken.bytes()).toBeGreaterThanOrEqual(QUEUE_MAX_BYTES);
    expect(await broken.load()).toEqual([]);
  });
});

describe('a connection that closes under the queue', () => {
  it.each([
    ['closed by the browser (storage cleared in the developer tools)', closedByBrowser],
    [
      'closing without telling anyone (InvalidStateError on the next transaction)',
      (db: IDBDatabase) => db.close(),
    ],
  ])('is reopened when %s', async (_case, close) => {
    const opened = watchConnections(factory);
    const a = session({ tab: 'a' });
    await a.put(op('before', 1));
    close(opened[0]!);

    await a.put(op('after', 2));
    await a.remove('before');
    expect(summary(await a.load())).toEqual(['after#2']);
    expect(await a.bytes()).toBe(encodeOp(op('after', 2)).byteLength);
    expect(opened).toHaveLength(2);
  });

  it('lets another page delete the database, then carries on in a new one', async () => {
    const a = session({ tab: 'a' });
    await a.put(op('gone', 1));
    const deletion = factory.deleteDatabase(QUEUE_DB);
    const outcome = await new Promise((resolve) => {
      deletion.onsuccess = () => resolve('deleted');
      deletion.onblocked = () => resolve('blocked');
    });
    expect(outcome).toBe('deleted');

    await a.put(op('next', 2));
    expect(summary(await a.load())).toEqual(['next#2']);
  });
});

describe('the first database version', () => {
  it('is upgraded without losing rows, and its operations are taken over first', async () => {
    await new Promise<void>((resolve, reject) => {
      const request = factory.open(QUEUE_DB, 1);
      request.onupgradeneeded = () => {
        const legacy = request.result.createObjectStore('ops', { keyPath: ['board', 'seq'] });
        legacy.put({ board: 'b1', seq: 1, bytes: encodeOp(op('old-1', 1)) });
        legacy.put({ board: 'b1', seq: 2, bytes: new Uint8Array([0xff, 0xff]) });
      };
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
      request.onerror = () => reject(new Error('open failed'));
    });
    const dead = session({ tab: 'zz' });
    await dead.put(op('z1', 1));
    now += LEASE_DEAD_MS;

    const ops = await session({ tab: 'a' }).load();
    expect(summary(ops)).toEqual(['old-1#1', 'z1#2']);
  });
});

describe('queueSummary and pruneQueued', () => {
  it('summarise and prune boards over every session', async () => {
    await session({ tab: 'a' }, 'keep').put(op('k1', 1, 'page-1'));
    await session({ tab: 'b' }, 'keep').put(op('k2', 1, 'page-2'));
    await session({ tab: 'a' }, 'drop').put(op('d1', 1));

    const summaries = await queueSummary(factory);
    expect(summaries.find((s) => s.boardId === 'keep')).toEqual({
      boardId: 'keep',
      ops: 2,
      pageIds: ['page-1', 'page-2'],
    });
    expect(await pruneQueued((board) => board === 'keep', factory)).toEqual(['keep']);
    expect((await queueSummary(factory)).map((s) => s.boardId)).toEqual(['keep']);
  });
});

describe('MirroredQueue', () => {
  it('recovers what only the host still holds after the database was wiped', async () => {
    const disk = new DiskMirror();
    const before = new MirroredQueue('b1', session({ tab: 'a' }), disk, () => now);
    await before.put(op('s3', 3));
    now += 10;
    await before.put(op('s7', 7));
    await before.put(op('s5', 5));

    factory = new IDBFactory(); // a new web-view profile
    now += 1000;
    const inner = session({ tab: 'fresh' });
    await inner.put(op('new', 1));
    const after = new MirroredQueue('b1', inner, disk, () => now);

    expect(summary(await after.load())).toEqual(['new#1', 's3#2', 's5#3', 's7#4']);
    expect(summary(await inner.load())).toEqual(['new#1', 's3#2', 's5#3', 's7#4']);
    expect(await after.since()).toBe(1_000_000);
    // Written back with the time they were first queued: a restart before they are flushed still
    // dates the outage from then.
    expect(await inner.since()).toBe(1_000_000);
  });

  it('keeps the first write time of operations taken over from a dead session', async () => {
    const disk = new DiskMirror();
    const dead = new MirroredQueue('b1', session({ tab: 'dead' }), disk, () => now);
    await dead.put(op('d1', 1));
    now += LEASE_DEAD_MS;
    const alive = new MirroredQueue('b1', session({ tab: 'alive' }), disk, () => now);
    await alive.put(op('a1', 4));

    expect(summary(await alive.adopt(0n))).toEqual(['d1#5']);
    const records = (await disk.load('b1')).map(({ bytes, at }) => {
      const stored = decodeOp(bytes);
      return `${stored?.opId}#${stored?.clientSeq} at ${at}`;
    });
    expect(records.sort()).toEqual(['a1#4 at 1020000', 'd1#5 at 1000000']);
  });

  it('clears only what it holds: other sessions and other boards keep their operations', async () => {
    const disk = new DiskMirror();
    const a = new MirroredQueue('b1', session({ tab: 'a' }), disk);
    const b = new MirroredQueue('b1', session({ tab: 'b' }), disk);
    const other = new MirroredQueue('b2', session({ tab: 'a' }, 'b2'), disk);
    await a.put(op('a1', 1));
    await a.put(op('a2', 2));
    await b.put(op('b1', 1));
    await other.put(op('x1', 1));

    await a.clear();
    expect([disk.held('b1'), disk.held('b2')]).toEqual([['b1'], ['x1']]);
    expect(summary(await b.load())).toEqual(['b1#1']);
  });

  it('never lets a failing mirror break the queue', async () => {
    const disk = new DiskMirror();
    vi.spyOn(disk, 'put').mockRejectedValue(new Error('disk full'));
    vi.spyOn(disk, 'load').mockRejectedValue(new Error('disk gone'));
    const queue = new MirroredQueue('b1', session({ tab: 'a' }), disk);
    await queue.put(op('o1', 1));
    expect(summary(await queue.load())).toEqual(['o1#1']);
  });
});
