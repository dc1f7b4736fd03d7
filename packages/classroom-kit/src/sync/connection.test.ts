import { describe, expect, it } from 'vitest';

import {
  ACK_DEAD_MS,
  CLOSE_DEAD,
  FATAL_CLOSE,
  FLAP_MS,
  PING_MS,
  PROTO_VERSION,
  WATCH_MS,
} from './constants';
import { drain } from './testing/fakes';
import { harness, opIdsOf, seqsOf, stroke } from './testing/harness';

describe('the greeting', () => {
  it('says where this device stands, and reopens after the first ready', async () => {
    const h = harness({ initial: { headSeq: 7 }, flushOnly: false });
    h.sync.send(stroke('s1'));
    const first = await h.connect(7);
    expect(first.binaryType).toBe('arraybuffer');
    expect(first.frames('hello')[0]).toMatchObject({
      protoVersion: PROTO_VERSION,
      boardId: 'b1',
      lastSeq: 7n,
      reopen: false,
      pendingOps: 1,
      offlineMs: 0,
      clientMs: BigInt(h.time.wall),
      flushOnly: false,
    });
    first.drop(1006);
    await h.time.advance(3_000);
    h.fake.last().open();
    expect(h.fake.last().frames('hello')[0]).toMatchObject({ reopen: true, offlineMs: 3_000 });
  });

  it('catches up over HTTP page by page before flushing the queue in client_seq order', async () => {
    const h = harness();
    h.history.upTo(5);
    h.history.pageSize = 2;
    const sent = [h.sync.send(stroke('a')), h.sync.send(stroke('b')), h.sync.send(stroke('c'))];
    let openGate = () => {};
    h.history.gate = new Promise((resolve) => (openGate = resolve));
    const socket = await h.connect();
    expect(h.sync.getState().status).toBe('connecting');
    expect(socket.frames('op')).toEqual([]);
    openGate();
    await drain();
    expect(h.history.calls).toEqual([0, 2, 4]);
    expect(seqsOf(h.delivered)).toEqual([1, 2, 3, 4, 5]);
    expect(opIdsOf(socket.frames('op'))).toEqual(sent);
    expect(h.sync.getState()).toMatchObject({ status: 'online', lastSeq: 5, flushing: 3 });
    expect(h.handlers.onReady).toHaveBeenCalledWith(true);
  });

  it('gives up a greeting whose connection was lost during the catch-up', async () => {
    const h = harness();
    h.history.upTo(3);
    h.sync.send(stroke('a'));
    let openGate = () => {};
    h.history.gate = new Promise((resolve) => (openGate = resolve));
    const socket = await h.connect();
    socket.drop(1006);
    openGate();
    await drain();
    expect(socket.frames('op')).toEqual([]);
    expect(h.sync.getState()).toMatchObject({ status: 'offline', lastSeq: 3 });
    expect(h.handlers.onReady).not.toHaveBeenCalled();
  });

  it('ignores everything an abandoned socket still says', async () => {
    const h = harness();
    const old = await h.connect();
    const opId = h.sync.send(stroke('a'));
    old.drop(1006);
    old.receive({ case: 'ack', value: { opId, seq: 1n } });
    old.receive({ case: 'opBroadcast', value: { seq: 1n, op: { opId } } });
    old.drop(4401);
    expect(h.sync.getState()).toMatchObject({ status: 'offline', pending: 1, lastSeq: 0 });
    expect(h.handlers.onClosed).not.toHaveBeenCalled();
  });

  it('tells the engine of rights changed while disconnected before the state shows them', async () => {
    const h = harness();
    const first = await h.connect(0, { canWrite: true });
    first.drop(1006);
    await h.time.advance(5_000);
    let seenCanWrite: boolean | undefined;
    h.handlers.onPermChanged.mockImplementation(() => (seenCanWrite = h.sync.getState().canWrite));
    await h.connect(0, { canWrite: false });
    expect(h.handlers.onPermChanged).toHaveBeenCalledOnce();
    expect(seenCanWrite).toBe(true);
    expect(h.sync.getState().canWrite).toBe(false);
  });
});

describe('closing', () => {
  it.each([...FATAL_CLOSE])('stops for good on close %i and tells the app', async (code) => {
    const h = harness();
    const socket = await h.connect();
    const pending = h.sync.send(stroke('kept'));
    socket.drop(code, 'refused');
    await h.time.advance(60_000);
    expect(h.fake.sockets).toHaveLength(1);
    expect(h.sync.getState()).toMatchObject({
      status: 'closed',
      closed: { code, reason: 'refused' },
      pending: 1,
    });
    expect(h.handlers.onClosed).toHaveBeenCalledWith(code, 'refused');
    expect(opIdsOf(await h.queue.load())).toEqual([pending]);
  });

  it.each([
    [0, [700, 1_400, 2_800, 3_500, 3_500]],
    [0.999_999, [1_300, 2_600, 5_200, 6_500, 6_500]],
  ])('reconnects after 1, 2, 4, 5, 5 s ±30%% (random %f)', async (random, waits) => {
    const h = harness();
    h.fake.setRandom(random);
    await h.connect();
    for (const wait of waits) {
      const count = h.fake.sockets.length;
      h.fake.last().drop(1008);
      await h.time.advance(wait - 1);
      expect(h.fake.sockets).toHaveLength(count);
      await h.time.advance(1);
      expect(h.fake.sockets).toHaveLength(count + 1);
    }
    expect(h.sync.getState().status).toBe('offline');
  });

  it('starts the back-off again after a greeting', async () => {
    const h = harness();
    h.fake.setRandom(0);
    await h.connect();
    h.fake.last().drop(1013);
    await h.time.advance(700);
    h.fake.last().drop(1013);
    await h.time.advance(1_400);
    await h.connect();
    h.fake.last().drop(1013);
    await h.time.advance(700);
    expect(h.fake.sockets).toHaveLength(4);
  });

  it.each([
    ['4403 starts again', 4403, 2],
    ['4401 (session revoked) stays stopped', 4401, 1],
  ])('retryNow after a fatal close %s', async (_name, code, sockets) => {
    const h = harness();
    const socket = await h.connect();
    socket.drop(code);
    h.sync.retryNow();
    await drain();
    expect(h.fake.sockets).toHaveLength(sockets);
  });

  it('retryNow while waiting connects at once', async () => {
    const h = harness();
    await h.connect();
    h.fake.last().drop(1008);
    h.sync.retryNow();
    await drain();
    expect(h.fake.sockets).toHaveLength(2);
    await h.time.advance(10_000);
    expect(h.fake.sockets).toHaveLength(2);
  });

  it('stop closes with "bye", keeps the operations and never reconnects', async () => {
    const h = harness();
    const socket = await h.connect();
    h.sync.send(stroke('kept'));
    h.sync.stop();
    await h.time.advance(60_000);
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'bye' });
    expect(h.fake.sockets).toHaveLength(1);
    expect(h.sync.getState()).toMatchObject({ status: 'closed', closed: null, pending: 1 });
    expect(h.handlers.onClosed).not.toHaveBeenCalled();
  });
});

describe('the watchdog', () => {
  it('probes a quiet connection, then abandons it after 12 s and dates the outage back', async () => {
    const h = harness();
    const socket = await h.connect();
    const quietFrom = h.time.wall;
    // The watchdog looks every 2 s: a silence of 4 s is probed at its next look, one of 12 s
    // is dead at its next look, and neither a moment before.
    await h.time.advance(4_000);
    expect(socket.frames('ping')).toHaveLength(0);
    await h.time.advance(2_000);
    expect(socket.frames('ping')).toHaveLength(1);
    await h.time.advance(6_000);
    expect(socket.closedWith).toBeNull();
    await h.time.advance(2_000);
    expect(socket.closedWith).toEqual({ code: CLOSE_DEAD, reason: 'dead' });
    // The network most likely went away shortly after the last frame, not when noticed.
    expect(h.sync.getState()).toMatchObject({
      status: 'offline',
      offlineSince: quietFrom + 4_000,
    });
    await h.time.advance(1_300);
    expect(h.fake.sockets).toHaveLength(2);
  });

  it('keeps a connection that answers, pinging every 25 s', async () => {
    const h = harness();
    const socket = await h.connect();
    await h.stayOnline(3 * PING_MS);
    expect(socket.closedWith).toBeNull();
    expect(socket.frames('ping')).toHaveLength(3);
  });

  it('abandons a connection whose operations stay unanswered for 10 s despite answered pings', async () => {
    const h = harness();
    const socket = await h.connect();
    h.sync.send(stroke('s1'));
    for (let t = 0; t <= ACK_DEAD_MS; t += WATCH_MS) {
      socket.receive({ case: 'pong', value: {} });
      await h.time.advance(WATCH_MS);
    }
    expect(socket.closedWith).toEqual({ code: CLOSE_DEAD, reason: 'dead' });
    await h.time.advance(1_300);
    const again = await h.connect();
    expect(again.frames('op')).toHaveLength(1);
  });

  it('restarts the unanswered clock at every answer', async () => {
    const h = harness();
    const socket = await h.connect();
    const ids = [h.sync.send(stroke('s1')), h.sync.send(stroke('s2'))];
    await h.time.advance(ACK_DEAD_MS - WATCH_MS);
    socket.receive({ case: 'ack', value: { opId: ids[0], seq: 1n } });
    await h.time.advance(ACK_DEAD_MS - WATCH_MS);
    expect(socket.closedWith).toBeNull();
    await h.time.advance(2 * WATCH_MS);
    expect(socket.closedWith?.code).toBe(CLOSE_DEAD);
  });
});

describe('offline time', () => {
  async function dropAndReturn(h: ReturnType<typeof harness>, offlineMs: number) {
    h.fake.last().drop(1006);
    await h.time.advance(offlineMs);
    return h.connect();
  }

  it.each([
    [
      'counts from the first drop when the network flaps',
      FLAP_MS - 5_000,
      3_000 + FLAP_MS - 5_000 + 1_000,
    ],
    ['starts again after a stable spell', FLAP_MS + 5_000, 1_000],
  ])('%s', async (_name, onlineFor, offlineMs) => {
    const h = harness();
    h.fake.setRandom(0.5);
    await h.connect();
    await dropAndReturn(h, 3_000);
    await h.stayOnline(onlineFor);
    const socket = await dropAndReturn(h, 1_000);
    expect(socket.frames('hello')[0]?.offlineMs).toBe(offlineMs);
  });

  it('keeps the outage start across failed attempts and reports the outage length at the flush', async () => {
    const h = harness();
    await h.connect();
    const since = h.time.wall;
    h.fake.last().drop(1006);
    await h.time.advance(1_000);
    h.fake.last().drop(1006);
    await h.time.advance(5_000);
    expect(h.sync.getState().offlineSince).toBe(since);
    h.sync.send(stroke('s1'));
    await h.connect();
    expect(h.sync.getState()).toMatchObject({ offlineSince: null, flushAfterMs: 6_000 });
  });
});
