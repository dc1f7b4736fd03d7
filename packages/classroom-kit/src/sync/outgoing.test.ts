import 'fake-indexeddb/auto';

import { create } from '@bufbuild/protobuf';
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';

import { OpSchema, RejectReason } from '../board/generated/veltra/collab/v1/op_pb';
import { IndexedDBQueue } from '../queue/indexeddb';
import { MemoryQueue } from '../queue/memory';
import { MirroredQueue } from '../queue/mirrored';
import { QUEUE_MAX_BYTES } from '../queue/store';
import { closedByBrowser, watchConnections } from '../queue/testing/connections';
import { DiskMirror } from '../queue/testing/disk-mirror';
import { ADOPT_AGAIN_MS, OP_RATE } from './constants';
import { drain, FakeTime } from './testing/fakes';
import { harness, opIdsOf, stroke } from './testing/harness';

describe('settling', () => {
  it.each([
    [
      'an Ack',
      { case: 'ack', value: { opId: '', seq: 4n } },
      { ok: true, seq: 4, canonical: null },
    ],
    [
      'a Reject',
      { case: 'reject', value: { opId: '', reason: RejectReason.WRONG_PAGE, n: 2 } },
      { ok: false, reason: RejectReason.WRONG_PAGE },
    ],
  ] as const)(
    'by %s removes the operation from the queue exactly once',
    async (_name, frame, outcome) => {
      const queue = new MemoryQueue();
      const remove = vi.spyOn(queue, 'remove');
      const h = harness({ queue });
      const socket = await h.connect();
      const opId = h.sync.send(stroke('s1'));
      const kept = h.sync.send(stroke('s2'));
      const settled = h.sync.whenSettled(opId);
      const answer = { ...frame, value: { ...frame.value, opId } };
      socket.receive(answer);
      socket.receive(answer);
      await drain();
      expect(remove.mock.calls).toEqual([[opId]]);
      expect(opIdsOf(await queue.load())).toEqual([kept]);
      expect(await settled).toEqual(outcome);
      expect(await h.sync.whenSettled(opId)).toEqual(outcome);
      expect(h.handlers.onAck.mock.calls.length + h.handlers.onReject.mock.calls.length).toBe(1);
      expect(h.sync.getState()).toMatchObject({ pending: 1, pendingInk: 1 });
    },
  );

  it.each([
    ['the lesson ended', RejectReason.BOARD_CLOSED, true],
    ['another reason', RejectReason.NO_PERMISSION, false],
  ])(
    'hands a stroke rejected for %s to the engine; lost at the end: %s',
    async (_name, reason, lost) => {
      const h = harness();
      const socket = await h.connect();
      const opId = h.sync.send(stroke('s1'));
      expect(h.sync.lostAtEnd()).toBe(true);
      let lostWhenTold: boolean | undefined;
      h.handlers.onReject.mockImplementation(() => (lostWhenTold = h.sync.lostAtEnd()));
      socket.receive({ case: 'reject', value: { opId, reason, n: 3 } });
      expect(h.handlers.onReject).toHaveBeenCalledWith(
        opId,
        reason,
        3,
        expect.objectContaining({ opId }),
      );
      expect(h.sync.getState().pending).toBe(0);
      expect([lostWhenTold, h.sync.lostAtEnd()]).toEqual([lost, lost]);
    },
  );

  it('counts strokes, not pieces, through a flush', async () => {
    const h = harness();
    const pieces = [stroke('p1', 'g'), stroke('p2', 'g'), stroke('other')].map((op) =>
      h.sync.send(op),
    );
    const socket = await h.connect();
    expect(h.sync.getState()).toMatchObject({ pendingInk: 2, flushing: 3, flushingInk: 2 });
    socket.receive({ case: 'ack', value: { opId: pieces[0], seq: 1n } });
    expect(h.sync.getState()).toMatchObject({ pendingInk: 2, flushing: 2, flushedInk: 1 });
    socket.receive({ case: 'ack', value: { opId: pieces[1], seq: 2n } });
    socket.receive({
      case: 'reject',
      value: { opId: pieces[2], reason: RejectReason.NO_PERMISSION },
    });
    expect(h.sync.getState()).toMatchObject({
      pending: 0,
      pendingInk: 0,
      flushing: 0,
      flushedInk: 1,
    });
  });

  it('withdraws an operation: never re-sent, gone from the queue, its waiters told it is stale', async () => {
    const h = harness();
    const socket = await h.connect();
    const opId = h.sync.send(stroke('s1'));
    const settled = h.sync.whenSettled(opId);
    expect(h.sync.withdraw(opId)).toBe(true);
    expect(h.sync.withdraw(opId)).toBe(false);
    expect(await settled).toEqual({ ok: false, reason: RejectReason.STALE });
    socket.drop(1006);
    await h.time.advance(2_000);
    const again = await h.connect();
    expect(again.frames('op')).toEqual([]);
    expect(await h.queue.load()).toEqual([]);
  });
});

describe('sending', () => {
  it('fills what the operation lacks and keeps what it has', async () => {
    const h = harness({ stageBaseSeq: () => 33 });
    h.history.upTo(5);
    const socket = await h.connect();
    h.sync.send(stroke('fresh'), 3);
    const given = create(OpSchema, {
      ...stroke('kept'),
      opId: 'op-k',
      sentMs: 42n,
      stageBaseSeq: 7n,
    });
    h.sync.send(given, 99);
    const [fresh, kept] = socket.frames('op');
    expect(fresh).toMatchObject({
      clientSeq: 1n,
      baseSeq: 3n,
      sentMs: BigInt(h.time.wall),
      stageBaseSeq: 33n,
    });
    expect(fresh?.opId).toMatch(/^[0-9a-f-]{36}$/);
    expect(kept).toMatchObject({
      opId: 'op-k',
      clientSeq: 2n,
      baseSeq: 5n,
      sentMs: 42n,
      stageBaseSeq: 7n,
    });
  });

  it('sends ephemeral operations only online, unstored and recognised when they come back', async () => {
    const h = harness();
    expect(h.sync.sendEphemeral(stroke('view'))).toBeNull();
    const socket = await h.connect();
    const opId = h.sync.sendEphemeral(stroke('view'));
    expect(opIdsOf(socket.frames('op'))).toEqual([opId]);
    expect(h.sync.getState().pending).toBe(0);
    expect(await h.queue.load()).toEqual([]);
    socket.receive({ case: 'opBroadcast', value: { seq: 1n, op: { opId: opId ?? '' } } });
    expect(h.delivered[0]?.own).toBe(true);
  });
});

describe('the rate limiter', () => {
  /** Every window of time holds at most a full bucket plus what refilled during it. */
  function withinBucket(times: number[]) {
    for (let i = 0; i < times.length; i += 1) {
      for (let j = i; j < times.length; j += 1) {
        const allowed =
          OP_RATE + Math.floor((((times[j] ?? 0) - (times[i] ?? 0)) * OP_RATE) / 1000);
        if (j - i + 1 > allowed) return false;
      }
    }
    return true;
  }

  it('flushes 200 queued operations in order without ever exceeding the bucket', async () => {
    const h = harness();
    const ids = Array.from({ length: 200 }, (_, i) => h.sync.send(stroke(`s${i}`)));
    const socket = await h.connect();
    const times: number[] = [];
    const send = socket.send.bind(socket);
    socket.send = (data) => {
      times.push(h.time.mono);
      send(data);
    };
    expect(socket.frames('op')).toHaveLength(OP_RATE);
    const firstAt = h.time.mono;
    times.push(...Array.from({ length: OP_RATE }, () => firstAt));
    await h.stayOnline(5_000);
    expect(opIdsOf(socket.frames('op'))).toEqual(ids);
    expect(withinBucket(times)).toBe(true);
  });

  it('sends 40 at once, then 40 a second; a reconnection drops the outbox and re-sends all pending', async () => {
    const h = harness();
    const socket = await h.connect();
    // An idle spell does not fill the bucket beyond its size.
    await h.stayOnline(3_000);
    const ids = Array.from({ length: 100 }, (_, i) => h.sync.send(stroke(`s${i}`)));
    expect(socket.frames('op')).toHaveLength(40);
    await h.stayOnline(1_000);
    expect(socket.frames('op')).toHaveLength(80);
    for (const opId of ids.slice(0, 10)) socket.receive({ case: 'ack', value: { opId, seq: 1n } });
    socket.drop(1013);
    await h.time.advance(2_000);
    expect(socket.frames('op')).toHaveLength(80);
    const again = await h.connect();
    await h.stayOnline(2_000);
    expect(opIdsOf(again.frames('op'))).toEqual(ids.slice(10));
  });

  it('skips operations settled while they waited in the outbox', async () => {
    const h = harness();
    const socket = await h.connect();
    const ids = Array.from({ length: OP_RATE + 2 }, (_, i) => h.sync.send(stroke(`s${i}`)));
    h.sync.withdraw(ids[OP_RATE] ?? '');
    await h.stayOnline(1_000);
    expect(opIdsOf(socket.frames('op'))).toEqual([...ids.slice(0, OP_RATE), ids[OP_RATE + 1]]);
  });
});

describe('the durable queue', () => {
  function durable(time: FakeTime, factory: IDBFactory, tab: string) {
    return new IndexedDBQueue('b1', {
      tab,
      beat: false,
      env: {
        factory,
        now: () => time.wall,
        setInterval: () => 0,
        clearInterval: () => undefined,
        onPageHide: () => undefined,
      },
    });
  }

  it('is flushed at the first connection as a restored queue, after which come operations sent meanwhile', async () => {
    const time = new FakeTime();
    const factory = new IDBFactory();
    const before = durable(time, factory, 'before');
    await before.put(create(OpSchema, { ...stroke('old1'), opId: 'old1', clientSeq: 1n }));
    await before.put(create(OpSchema, { ...stroke('old2'), opId: 'old2', clientSeq: 2n }));
    await before.release();
    await time.advance(30_000);
    const h = harness({ time, queue: durable(time, factory, 'now') });
    const early = h.sync.send(stroke('new'));
    const socket = await h.connect();
    expect(socket.frames('hello')[0]).toMatchObject({ pendingOps: 3, offlineMs: 30_000 });
    expect(opIdsOf(socket.frames('op'))).toEqual(['old1', 'old2', early]);
    expect(socket.frames('op').map((op) => op.clientSeq)).toEqual([1n, 2n, 3n]);
    expect(h.sync.getState()).toMatchObject({ flushing: 3, flushAfterMs: Infinity });
  });

  it('adopts a session that crashed just before start-up once its lease has expired', async () => {
    const time = new FakeTime();
    const factory = new IDBFactory();
    const crashed = durable(time, factory, 'crashed');
    await crashed.renew();
    await crashed.put(create(OpSchema, { ...stroke('lost'), opId: 'lost', clientSeq: 1n }));
    const h = harness({ time, queue: durable(time, factory, 'now') });
    const socket = await h.connect();
    expect(socket.frames('op')).toEqual([]);
    await h.stayOnline(ADOPT_AGAIN_MS);
    expect(opIdsOf(socket.frames('op'))).toEqual(['lost']);
    expect(h.sync.getState()).toMatchObject({ pending: 1, flushing: 1, flushAfterMs: Infinity });
  });

  it.each([
    ['the database is slow', 'database'],
    ['the database fails at once while the host’s disk is slow', 'disk'],
  ])(
    'an Ack that comes before the durable write finished removes it once written: %s',
    async (_case, slow) => {
      let finish = () => {};
      const gate = new Promise<void>((resolve) => (finish = resolve));
      const inner = new MemoryQueue();
      const disk = new DiskMirror();
      const [innerPut, diskPut] = [inner.put.bind(inner), disk.put.bind(disk)];
      if (slow === 'database') {
        vi.spyOn(inner, 'put').mockImplementation((op) => gate.then(() => innerPut(op)));
      } else {
        vi.spyOn(inner, 'put').mockRejectedValue(new Error('connection closed'));
        vi.spyOn(disk, 'put').mockImplementation((...args) => gate.then(() => diskPut(...args)));
      }
      const h = harness({ queue: new MirroredQueue('b1', inner, disk) });
      const socket = await h.connect();
      const opId = h.sync.send(stroke('s1'));
      socket.receive({ case: 'ack', value: { opId, seq: 1n } });
      await drain();
      finish();
      await drain();
      expect(await inner.load()).toEqual([]);
      expect(disk.held('b1')).toEqual([]);
    },
  );

  it('keeps storing, and never reports a full queue, after the browser closed the database', async () => {
    const time = new FakeTime();
    const factory = new IDBFactory();
    const opened = watchConnections(factory);
    const queue = durable(time, factory, 'now');
    const h = harness({ time, queue });
    await h.connect();
    h.sync.send(stroke('before'));
    await drain();
    closedByBrowser(opened[0]!);
    const after = h.sync.send(stroke('after'));
    await drain();
    expect(h.sync.getState().queueFull).toBe(false);
    expect(opIdsOf(await queue.load())).toContain(after);
  });

  it('reports a full queue from its byte count, and clears it when removals bring it down', async () => {
    const queue = new MemoryQueue();
    let bytes = QUEUE_MAX_BYTES;
    vi.spyOn(queue, 'bytes').mockImplementation(() => Promise.resolve(bytes));
    const h = harness({ queue });
    const socket = await h.connect();
    const opId = h.sync.send(stroke('s1'));
    await drain();
    expect(h.sync.getState().queueFull).toBe(true);
    bytes = QUEUE_MAX_BYTES - 1;
    socket.receive({ case: 'ack', value: { opId, seq: 1n } });
    await drain();
    expect(h.sync.getState().queueFull).toBe(false);
  });

  it('starts empty and keeps sending when the store fails', async () => {
    const queue = new MemoryQueue();
    const broken = () => Promise.reject(new Error('disk'));
    Object.assign(queue, { load: broken, put: broken, remove: broken, bytes: broken });
    const h = harness({ queue });
    const socket = await h.connect();
    const opId = h.sync.send(stroke('s1'));
    socket.receive({ case: 'ack', value: { opId, seq: 1n } });
    await drain();
    expect(opIdsOf(socket.frames('op'))).toEqual([opId]);
    expect(h.sync.getState()).toMatchObject({ status: 'online', pending: 0, queueFull: false });
  });

  it('a flush-only connection stops once everything is answered', async () => {
    const queue = new MemoryQueue();
    await queue.put(create(OpSchema, { ...stroke('left'), opId: 'left', clientSeq: 1n }));
    const h = harness({ queue, flushOnly: true });
    const socket = await h.connect(50);
    expect(socket.frames('hello')[0]?.flushOnly).toBe(true);
    expect(h.history.calls).toEqual([]);
    socket.receive({ case: 'ack', value: { opId: 'left', seq: 51n } });
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(h.sync.getState().status).toBe('closed');
  });
});
