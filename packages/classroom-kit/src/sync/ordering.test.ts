import { describe, expect, it } from 'vitest';

import { GAP_RETRY_MS, GAP_WAIT_MS } from './constants';
import { committed, harness, seqsOf, stroke } from './testing/harness';

function broadcast(
  socket: ReturnType<typeof harness>['fake']['sockets'][number],
  seq: number,
  opId?: string,
) {
  const { op, uid } = committed(seq, opId);
  socket.receive({ case: 'opBroadcast', value: { seq: BigInt(seq), op, uid } });
}

async function onlineAt(last: number) {
  const h = harness();
  h.history.upTo(last);
  const socket = await h.connect();
  h.delivered.length = 0;
  h.history.calls.length = 0;
  return { ...h, socket };
}

describe('committed operations in seq order', () => {
  it('holds early operations and applies them once the missing one arrives within the wait', async () => {
    const h = await onlineAt(9);
    broadcast(h.socket, 11);
    broadcast(h.socket, 12);
    expect(h.sync.getState()).toMatchObject({ lastSeq: 9, headSeq: 12 });
    await h.time.advance(GAP_WAIT_MS - 1);
    broadcast(h.socket, 10);
    expect(seqsOf(h.delivered)).toEqual([10, 11, 12]);
    await h.time.advance(GAP_WAIT_MS * 4);
    expect(h.history.calls).toEqual([]);
  });

  it('fetches history from the last applied seq when the missing one does not come', async () => {
    const h = await onlineAt(9);
    h.history.upTo(12);
    broadcast(h.socket, 11);
    broadcast(h.socket, 12);
    await h.time.advance(GAP_WAIT_MS - 1);
    expect(h.history.calls).toEqual([]);
    await h.time.advance(1);
    expect(h.history.calls).toEqual([9]);
    expect(seqsOf(h.delivered)).toEqual([10, 11, 12]);
    expect(h.sync.getState().lastSeq).toBe(12);
  });

  it('does not let a steady stream of early operations postpone the fill', async () => {
    const h = await onlineAt(9);
    h.history.upTo(20);
    for (let seq = 11; seq <= 20; seq += 1) {
      broadcast(h.socket, seq);
      await h.time.advance(GAP_WAIT_MS / 5);
    }
    expect(h.history.calls).toEqual([9]);
    expect(seqsOf(h.delivered)).toEqual([10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]);
  });

  it('retries a failed fill while early operations wait, and leaves lastSeq alone meanwhile', async () => {
    const h = await onlineAt(9);
    h.history.upTo(11);
    h.history.fail = true;
    broadcast(h.socket, 11);
    await h.time.advance(GAP_WAIT_MS);
    expect(h.sync.getState().lastSeq).toBe(9);
    h.history.fail = false;
    await h.time.advance(GAP_RETRY_MS);
    expect(h.history.calls).toEqual([9, 9]);
    expect(seqsOf(h.delivered)).toEqual([10, 11]);
  });

  it('holds at most 1000 early operations and leaves the later ones to history', async () => {
    const h = await onlineAt(0);
    h.history.upTo(1100);
    for (let seq = 2; seq <= 1100; seq += 1) broadcast(h.socket, seq);
    broadcast(h.socket, 1);
    expect(h.delivered.length).toBe(1001);
    expect(h.history.calls).toEqual([]);

    h.socket.receive({ case: 'heartbeat', value: { headSeq: 1100n } });
    await h.time.advance(0);
    expect(h.history.calls).toEqual([1001]);
    expect(seqsOf(h.delivered)).toEqual(Array.from({ length: 1100 }, (_, i) => i + 1));
  });

  it.each([
    ['a seq already applied', 5],
    ['the current seq again', 9],
  ])('drops %s without delivering it', async (_name, seq) => {
    const h = await onlineAt(9);
    broadcast(h.socket, seq);
    expect(h.delivered).toEqual([]);
    expect(h.sync.getState().lastSeq).toBe(9);
  });

  it('delivers an operation fetched before its broadcast only once', async () => {
    const h = await onlineAt(9);
    h.history.upTo(11);
    h.socket.receive({ case: 'heartbeat', value: { headSeq: 11n } });
    await h.time.advance(0);
    broadcast(h.socket, 10);
    broadcast(h.socket, 11);
    expect(seqsOf(h.delivered)).toEqual([10, 11]);
  });

  it('delivers an operation of an unknown kind and still advances lastSeq', async () => {
    const h = await onlineAt(0);
    h.socket.receive({ case: 'opBroadcast', value: { seq: 1n, op: { opId: 'x' } } });
    expect(h.delivered[0]).toMatchObject({ seq: 1, own: false });
    expect(h.delivered[0]?.op.kind.case).toBeUndefined();
    expect(h.sync.getState().lastSeq).toBe(1);
  });

  it.each([
    ['above lastSeq catches up at once', 12, [9]],
    ['equal to lastSeq does nothing', 9, []],
  ])('a heartbeat with a head %s', async (_name, head, calls) => {
    const h = await onlineAt(9);
    h.history.upTo(12);
    h.socket.receive({ case: 'heartbeat', value: { headSeq: BigInt(head) } });
    await h.time.advance(0);
    expect(h.history.calls).toEqual(calls);
  });
});

describe('history while offline', () => {
  type Online = Awaited<ReturnType<typeof onlineAt>>;

  it.each<[string, (h: Online) => unknown, number[]]>([
    ['an early operation waits for the missing one', (h) => broadcast(h.socket, 11), []],
    [
      'a failed fill waits for its retry',
      async (h) => {
        h.history.fail = true;
        broadcast(h.socket, 11);
        await h.time.advance(GAP_WAIT_MS);
      },
      [9],
    ],
    [
      'a heartbeat asked for a catch-up',
      (h) => h.socket.receive({ case: 'heartbeat', value: { headSeq: 11n } }),
      [],
    ],
  ])('is not fetched once the connection is lost when %s', async (_case, before, fetched) => {
    const h = await onlineAt(9);
    h.history.upTo(11);
    await before(h);
    h.socket.drop(1006);
    await h.time.advance(60_000);
    expect(h.history.calls).toEqual(fetched);

    // The next greeting catches up.
    h.history.fail = false;
    await h.connect(11);
    expect(h.history.calls).toEqual([...fetched, 9]);
    expect(seqsOf(h.delivered)).toEqual([10, 11]);
  });
});

describe('own operations coming back', () => {
  it('are delivered as own, advancing lastSeq, whether still pending or already settled', async () => {
    const h = await onlineAt(0);
    const settled = h.sync.send(stroke('s1'));
    const waiting = h.sync.send(stroke('s2'));
    h.socket.receive({ case: 'ack', value: { opId: settled, seq: 1n } });
    h.socket.receive({ case: 'opBroadcast', value: { seq: 1n, op: { opId: settled } } });
    h.socket.receive({ case: 'opBroadcast', value: { seq: 2n, op: { opId: waiting } } });
    h.socket.receive({ case: 'opBroadcast', value: { seq: 3n, op: { opId: 'someone-else' } } });
    expect(h.delivered.map((d) => [d.seq, d.own])).toEqual([
      [1, true],
      [2, true],
      [3, false],
    ]);
    expect(h.sync.getState().lastSeq).toBe(3);
  });

  it('are forgotten after 2000 newer settled ones', async () => {
    const h = await onlineAt(0);
    const ids: string[] = [];
    for (let i = 0; i <= 2000; i += 1) {
      const opId = h.sync.send(stroke(`s${i}`));
      ids.push(opId);
      h.socket.receive({ case: 'ack', value: { opId, seq: BigInt(i + 1) } });
    }
    for (const [i, opId] of ids.entries()) {
      h.socket.receive({ case: 'opBroadcast', value: { seq: BigInt(i + 1), op: { opId } } });
    }
    expect(h.delivered[0]?.own).toBe(false);
    expect(h.delivered.slice(1).every((d) => d.own)).toBe(true);
  });
});
