// The engine on a real BoardSync whose socket and clock are fakes: the server's frames are played
// by hand, so each answer (Ack, Reject, broadcast, PermChanged) arrives exactly when a case needs.

import { create, toBinary } from '@bufbuild/protobuf';
import { describe, expect, it, vi } from 'vitest';

import { RejectReason, type Op } from '../generated/veltra/collab/v1/op_pb';
import { BoardOpSchema, PageSnapshotSchema } from '../generated/veltra/collab/v1/collab_pb';
import { xfTranslate } from '../intxf';
import { ObjectType, type BObject } from '../model';
import { ops } from '../ops';
import { toProtoObject } from '../props';
import { MemoryQueue } from '../../queue/memory';
import { QUEUE_MAX_BYTES } from '../../queue/store';
import { drain, type FakeSocket } from '../../sync/testing/fakes';
import { harness } from '../../sync/testing/harness';
import { BoardEngine, type WritingGesture } from './engine';
import { LOSS_GROUP_MS } from './losses';
import type { BoardNotice, Viewer } from './types';

const STUDENT: Viewer = { id: 'stu', isTeacher: false };

function stroke(id: string, groupId = '', x = 10): BObject {
  return {
    id,
    type: ObjectType.STROKE,
    groupId,
    zKey: `k-${id}`,
    props: { points: [x, 10, x + 50, 60], color: 'black', size: 2 },
  };
}

interface SetupOptions {
  writers?: string[];
  /** Objects on page p1 when it loads, with their owners. */
  objects?: [BObject, string][];
  queue?: MemoryQueue;
}

async function setup({ writers = ['stu'], objects = [], queue }: SetupOptions = {}) {
  let releaseSnapshot: () => void = () => undefined;
  let snapshotGate: Promise<void> | null = null;
  const h = harness({
    ...(queue ? { queue } : {}),
    fetchSnapshot: async () => {
      await snapshotGate;
      return toBinary(
        PageSnapshotSchema,
        create(PageSnapshotSchema, {
          pageId: 'p1',
          seq: 0n,
          objects: objects.map(([o, uid]) => toProtoObject(o, uid)),
        }),
      );
    },
  });
  const notices: BoardNotice[] = [];
  const perm = { writers, auto: false, stage: '', version: 1 };
  const engine = new BoardEngine({
    sync: h.sync,
    viewer: STUDENT,
    initial: { id: 'b1', pages: [{ id: 'p1', idx: 0, deleted: false }], currentPageId: 'p1', perm },
    onNotice: (n) => notices.push(n),
    staffLabel: (uid) => (uid === 'teacher' ? 'Cô Lan' : ''),
    clock: h.time,
  });
  await h.connect(0, { canWrite: writers.includes('stu'), currentPageId: 'p1' });
  // The server's side of whichever connection is open now.
  const socket = {
    receive: (kind: Parameters<FakeSocket['receive']>[0]) => h.fake.last().receive(kind),
  };
  const holdSnapshot = () => {
    snapshotGate = new Promise((resolve) => (releaseSnapshot = resolve));
  };
  let seq = 0;
  /** The server commits an operation of someone else and sends it to everyone. */
  const broadcast = async (op: Op, uid = 'teacher') => {
    seq += 1;
    const committed = { seq: BigInt(seq), op: { ...op, opId: op.opId || `remote-${seq}` }, uid };
    h.history.ops.push(create(BoardOpSchema, committed));
    socket.receive({ case: 'opBroadcast', value: committed });
    await drain();
  };
  const ack = async (opId: string) => {
    seq += 1;
    socket.receive({ case: 'ack', value: { opId, seq: BigInt(seq) } });
    await drain();
  };
  const reject = async (opId: string, reason: RejectReason) => {
    socket.receive({ case: 'reject', value: { opId, reason } });
    await drain();
  };
  const permChanged = async (canWrite: boolean, actorUid = 'teacher') => {
    socket.receive({
      case: 'permChanged',
      value: { perm: { writers: canWrite ? ['stu'] : [], version: 2n, actorUid }, canWrite },
    });
    await drain();
  };
  return {
    h,
    engine,
    socket,
    sent: () => h.fake.last().frames('op'),
    notices,
    keys: () => notices.map((n) => n.key),
    page: () => engine.page('p1'),
    holdSnapshot,
    releaseSnapshot: () => releaseSnapshot(),
    bind: async () => {
      engine.bind();
      await drain();
    },
    broadcast,
    ack,
    reject,
    permChanged,
  };
}

async function bound(options: SetupOptions = {}) {
  const s = await setup(options);
  await s.bind();
  return s;
}

describe('own edits and the server refusing them', () => {
  const reasons: [RejectReason, string[]][] = [
    [RejectReason.NO_PERMISSION, ['bRevokedLost']],
    [RejectReason.OBJECT_DELETED, ['bObjDeleted']],
    [RejectReason.UNKNOWN_PAGE, ['bPageGone']],
    [RejectReason.PAGE_CHANGED, ['bPageLostOnline']],
    [RejectReason.BOARD_CLOSED, ['bClosed']],
    [RejectReason.PAGE_LIMIT, ['bPageLimit']],
    [RejectReason.UNDO_EXPIRED, ['bClearUndoExpired']],
    [RejectReason.STALE, []],
    [RejectReason.OP_TOO_LARGE, []],
  ];

  it.each(reasons)(
    'a stroke refused with reason %s is taken back and told as %j',
    async (reason, keys) => {
      const s = await bound();
      const opId = s.engine.addObject(stroke('a'));
      expect(s.page()?.objects.has('a')).toBe(true);
      await s.reject(opId ?? '', reason);
      await s.h.time.advance(LOSS_GROUP_MS);
      expect(s.page()?.objects.has('a')).toBe(false);
      expect(s.keys()).toEqual(keys);
    },
  );

  it('a refusal takes back only its own object, never what others drew or changed since', async () => {
    const s = await bound({ objects: [[stroke('mine', '', 300), 'stu']] });
    const added = s.engine.addObject(stroke('a'));
    const recolored = s.engine.setProps('mine', { ...stroke('mine').props, color: 'red' });
    // The teacher draws and then recolours the student's stroke after the student's edits.
    await s.broadcast(ops.addObject('p1', stroke('t', '', 700)));
    await s.broadcast(ops.setProps('p1', 'mine', { ...stroke('mine').props, color: 'blue' }));
    await s.reject(added ?? '', RejectReason.STALE);
    await s.reject(recolored ?? '', RejectReason.STALE);
    const page = s.page();
    expect([...(page?.objects.keys() ?? [])].sort()).toEqual(['mine', 't']);
    expect(page?.objects.get('mine')?.props.color).toBe('blue');
  });

  it('a refused recolour or delete puts the object back as it was', async () => {
    const s = await bound({
      objects: [
        [stroke('x'), 'stu'],
        [stroke('y'), 'stu'],
      ],
    });
    const recolored = s.engine.setProps('x', { ...stroke('x').props, color: 'red' });
    const deleted = s.engine.deleteObject('y');
    expect(s.page()?.objects.has('y')).toBe(false);
    await s.reject(recolored ?? '', RejectReason.STALE);
    await s.reject(deleted ?? '', RejectReason.STALE);
    expect(s.page()?.objects.get('x')?.props.color).toBe('black');
    expect(s.page()?.objects.has('y')).toBe(true);
  });

  it('strokes lost in a burst give one notice that counts each stroke once', async () => {
    const s = await bound();
    const sent = [
      s.engine.addObject(stroke('a1', 'g')),
      s.engine.addObject(stroke('a2', 'g')),
      s.engine.addObject(stroke('b')),
      s.engine.addObject(stroke('c')),
    ];
    for (const opId of sent) {
      await s.reject(opId ?? '', RejectReason.PAGE_CHANGED);
      await s.h.time.advance(LOSS_GROUP_MS / 2);
    }
    expect(s.notices).toEqual([]);
    await s.h.time.advance(LOSS_GROUP_MS);
    expect(s.notices.map(({ key, vars }) => ({ key, vars }))).toEqual([
      { key: 'bPageLostOnline', vars: { count: 3 } },
    ]);
  });

  it('a stroke lost to a clear made while offline says it was kept from the page', async () => {
    const s = await bound();
    const opId = s.engine.addObject(stroke('a'));
    s.h.fake.last().drop(1006);
    await drain();
    // Committed while this client was away, read back on reconnection.
    s.h.history.ops.push(
      create(BoardOpSchema, {
        seq: 1n,
        op: { ...ops.clearPage('p1'), opId: 'c1' },
        uid: 'teacher',
      }),
    );
    await s.h.time.advance(5_000);
    await s.h.connect(1, { canWrite: true, currentPageId: 'p1' });
    await s.reject(opId ?? '', RejectReason.PAGE_CHANGED);
    await s.h.time.advance(LOSS_GROUP_MS);
    expect(s.keys()).toEqual(['bPageClearedBy', 'bPageLost']);
  });

  it('a full queue refuses the edit at once, takes it back and says so', async () => {
    const queue = new MemoryQueue();
    vi.spyOn(queue, 'bytes').mockImplementation(() => Promise.resolve(QUEUE_MAX_BYTES));
    const s = await bound({ queue });
    expect(s.h.sync.getState().queueFull).toBe(true);
    expect(s.engine.addObject(stroke('a'))).toBeNull();
    expect(s.page()?.objects.has('a')).toBe(false);
    expect(s.keys()).toEqual(['bFull']);
  });

  it('an answer that does not come in time withdraws the edit and takes it back', async () => {
    const s = await bound();
    const waiting = s.engine.editAndWait('p1', ops.addObject('p1', stroke('a')), 2_000);
    const failed = expect(waiting).rejects.toThrow('ACK_TIMEOUT');
    await s.h.time.advance(2_000);
    await failed;
    expect(s.page()?.objects.has('a')).toBe(false);
    expect(s.h.sync.getState().pending).toBe(0);
  });
});

describe('committed operations', () => {
  it('own echoes land once: a stroke is not doubled and a move is not made twice', async () => {
    const s = await bound({ objects: [[stroke('m'), 'stu']] });
    const added = s.engine.addObject(stroke('a'));
    const moveOp = ops.transformObjects('p1', ['m'], xfTranslate(100, 0));
    const moved = s.engine.edit('p1', moveOp);
    await s.ack(added ?? '');
    await s.ack(moved ?? '');
    const own = s.sent();
    for (const op of own) {
      s.socket.receive({
        case: 'opBroadcast',
        value: { seq: BigInt(own.indexOf(op) + 1), op, uid: 'stu' },
      });
    }
    await drain();
    expect(s.page()?.objects.size).toBe(2);
    expect(s.page()?.objects.get('m')?.props.points[0]).toBe(110);
  });

  it('an operation for a page still loading is applied after its history, exactly once', async () => {
    const s = await setup();
    s.holdSnapshot();
    s.engine.bind();
    await drain();
    expect(s.engine.getState().viewLoad).toBe('loading');
    await s.broadcast(ops.addObject('p1', stroke('t')));
    await s.broadcast(ops.setProps('p1', 't', { ...stroke('t').props, size: 9 }));
    s.releaseSnapshot();
    await drain();
    expect(s.engine.getState().viewLoad).toBe('loaded');
    expect(s.page()?.objects.get('t')?.props.size).toBe(9);
    expect(s.page()?.seq).toBe(2);
    expect(s.engine.ownerOf('t')).toBe('teacher');
  });

  it('a new object is drawn on top, or its region redrawn when something above overlaps it', async () => {
    const s = await bound({ objects: [[{ ...stroke('top'), zKey: 'zzz' }, 'teacher']] });
    const layers: string[] = [];
    s.engine.subscribeDraw((layer) => layers.push(layer));
    await s.broadcast(ops.addObject('p1', { ...stroke('under'), zKey: 'a' }));
    await s.broadcast(ops.addObject('p1', { ...stroke('far', '', 1000), zKey: 'b' }));
    await s.broadcast(ops.delete('p1', 'far'));
    expect(layers).toEqual(['region', 'append', 'static']);
  });

  it('a teacher clearing the page tells the student who did it', async () => {
    const s = await bound({ objects: [[stroke('mine'), 'stu']] });
    await s.broadcast(ops.clearPage('p1'));
    expect(s.page()?.objects.size).toBe(0);
    expect(s.notices.map(({ key, vars }) => ({ key, vars }))).toEqual([
      { key: 'bPageClearedBy', vars: { name: 'Cô Lan' } },
    ]);
  });
});

describe('who may write', () => {
  /** A stroke in progress, as the pen hands it to the engine. */
  function penDown(engine: BoardEngine) {
    const gesture = { cancel: vi.fn<WritingGesture['cancel']>(() => 'live-1'), commit: vi.fn() };
    engine.setGesture(gesture);
    return gesture;
  }

  it('a withdrawal with nothing pending is told at once, naming the teacher', async () => {
    const s = await bound();
    await s.permChanged(false);
    expect(s.engine.getState().canWrite).toBe(false);
    expect(s.notices.map(({ key, vars }) => ({ key, vars }))).toEqual([
      { key: 'bRevokedBy', vars: { name: 'Cô Lan' } },
    ]);
    expect(s.engine.addObject(stroke('late'))).toBeNull();
  });

  it('a withdrawal mid-stroke stops the stroke and its refusals complete one notice', async () => {
    const s = await bound();
    const sent = [s.engine.addObject(stroke('a')), s.engine.addObject(stroke('b'))];
    const pen = penDown(s.engine);
    await s.permChanged(false);
    expect(pen.cancel).toHaveBeenCalledOnce();
    for (const opId of sent) await s.reject(opId ?? '', RejectReason.NO_PERMISSION);
    await s.h.time.advance(LOSS_GROUP_MS);
    expect(s.notices.map(({ key, vars }) => ({ key, vars }))).toEqual([
      { key: 'bRevokedLostBy', vars: { count: 3, name: 'Cô Lan' } },
    ]);
    // A straggler refused within the next seconds is not told again.
    const late = s.h.sync.send(ops.addObject('p1', stroke('c')));
    await s.reject(late, RejectReason.NO_PERMISSION);
    await s.h.time.advance(LOSS_GROUP_MS);
    expect(s.notices).toHaveLength(1);
  });

  it('touching the board without leave is told once, after the withdrawal has had its say', async () => {
    const s = await bound();
    await s.permChanged(false);
    s.engine.tapReadonly();
    expect(s.keys()).toEqual(['bRevokedBy']);
    await s.h.time.advance(5_000);
    s.engine.tapReadonly();
    s.engine.tapReadonly();
    expect(s.keys()).toEqual(['bRevokedBy', 'bRevoked']);
  });

  it('being granted writing is told with the teacher name and opens the gate', async () => {
    const s = await bound({ writers: [] });
    expect(s.engine.getState().canWrite).toBe(false);
    s.engine.tapReadonly();
    await s.permChanged(true);
    expect(s.keys()).toEqual(['bNotAllowed', 'bGrantedBy']);
    expect(s.engine.addObject(stroke('a'))).not.toBeNull();
  });

  it('the class moving to another page commits the stroke in progress and tells the writer', async () => {
    const s = await setup();
    s.engine.bind();
    await drain();
    const pen = penDown(s.engine);
    await s.broadcast(ops.addPage('p2', 1));
    await s.broadcast(ops.setCurrentPage('p2'));
    expect(pen.commit).toHaveBeenCalledOnce();
    expect(s.engine.getState()).toMatchObject({ currentPageId: 'p2', viewPageId: 'p2' });
    expect(s.notices.map(({ key, vars }) => ({ key, vars }))).toEqual([
      { key: 'bTeacherPage', vars: { n: 2 } },
    ]);
  });
});

describe('the pen and undo', () => {
  /** Draws a pen stroke through `n` points 2 units apart, 1 ms apart. */
  async function drawPen(s: Awaited<ReturnType<typeof bound>>, n: number) {
    s.engine.beginStroke(10, 10);
    for (let i = 1; i < n; i += 1) {
      s.engine.moveStroke(10 + ((i * 2) % 1000), 10 + Math.floor((i * 2) / 1000) * 5);
      await s.h.time.advance(1);
    }
    s.engine.endStroke();
    await drain();
  }

  const adds = (s: Awaited<ReturnType<typeof bound>>) =>
    s
      .sent()
      .flatMap((op) =>
        op.kind.case === 'addObject' && op.kind.value.object ? [op.kind.value.object] : [],
      );

  it('a long stroke commits as pieces of one group and undoes in one step', async () => {
    const s = await bound();
    await drawPen(s, 1_300);
    const pieces = adds(s);
    expect(pieces.map((o) => (o.props?.points.length ?? 0) / 2)).toEqual([600, 600, 102]);
    expect(new Set(pieces.map((o) => o.groupId)).size).toBe(1);
    expect(pieces[0]?.groupId).toBe(pieces[0]?.id);
    s.engine.undoOnce();
    const deleted = s.sent().flatMap((op) => (op.kind.case === 'delete' ? [op.kind.value.id] : []));
    expect(deleted.sort()).toEqual(pieces.map((o) => o.id).sort());
    expect(s.engine.getState()).toMatchObject({ canUndo: false, canRedo: true });
  });

  it('a click without movement leaves a dot', async () => {
    const s = await bound();
    s.engine.beginStroke(100, 100);
    s.engine.endStroke();
    await drain();
    expect(adds(s).map((o) => o.props?.points)).toHaveLength(1);
    expect(s.page()?.objects.size).toBe(1);
    const [dot] = [...(s.page()?.objects.values() ?? [])];
    expect(dot?.props.points).toEqual([100, 100, 100.5, 100]);
  });

  it('live frames go out at most every 16 ms, and the tail of a pause still goes out', async () => {
    const s = await bound();
    s.engine.beginStroke(0, 0);
    for (let i = 1; i <= 10; i += 1) s.engine.moveStroke(i * 5, 0);
    const frames = () => s.h.fake.last().frames('strokeProgress');
    expect(frames()).toHaveLength(1);
    await s.h.time.advance(16);
    expect(frames()).toHaveLength(2);
    s.engine.endStroke();
    expect(frames().at(-1)?.end).toBe(true);
  });

  it('undo removes only the own stroke, never the teacher’s later one, and skips what is gone', async () => {
    const s = await bound();
    await drawPen(s, 5);
    await s.broadcast(ops.addObject('p1', stroke('t', '', 700)));
    s.engine.undoOnce();
    await drain();
    expect([...(s.page()?.objects.keys() ?? [])]).toEqual(['t']);
    // Redo brings the stroke back under a new id; the teacher then erases it; undo sends nothing.
    s.engine.redoOnce();
    await drain();
    const back = [...(s.page()?.objects.keys() ?? [])].find((id) => id !== 't') ?? '';
    await s.broadcast(ops.delete('p1', back));
    const before = s.sent().length;
    s.engine.undoOnce();
    expect(s.sent()).toHaveLength(before);
    expect(s.engine.getState().canUndo).toBe(false);
  });

  it('undo of a recolour sets the colour back, unless the teacher recoloured it since', async () => {
    const setPropsSent = (s: Awaited<ReturnType<typeof bound>>) =>
      s.sent().flatMap((op) => (op.kind.case === 'setProps' ? [op.kind.value.props?.color] : []));
    const red = { ...stroke('x').props, color: 'red' };
    const blue = { ...stroke('x').props, color: 'blue' };

    const alone = await bound({ objects: [[stroke('x'), 'stu']] });
    alone.engine.setProps('x', red);
    alone.engine.undoOnce();
    expect(setPropsSent(alone)).toEqual(['red', 'black']);
    alone.engine.redoOnce();
    expect(setPropsSent(alone)).toEqual(['red', 'black', 'red']);

    const s = await bound({ objects: [[stroke('x'), 'stu']] });
    s.engine.setProps('x', red);
    await s.broadcast(ops.setProps('p1', 'x', blue));
    s.engine.undoOnce();
    await drain();
    expect(setPropsSent(s)).toEqual(['red']);
    expect(s.page()?.objects.get('x')?.props.color).toBe('blue');
  });

  it('a stroke undone before its own echo arrives stays gone when the echo comes', async () => {
    const s = await bound();
    await drawPen(s, 5);
    const [sentStroke] = s.sent();
    s.engine.undoOnce();
    await drain();
    expect(s.page()?.objects.size).toBe(0);
    s.socket.receive({ case: 'opBroadcast', value: { seq: 1n, op: sentStroke, uid: 'stu' } });
    await drain();
    expect(s.page()?.objects.size).toBe(0);
  });

  it('an erase undone comes back with a new id, and redo deletes that id', async () => {
    const s = await bound({ objects: [[stroke('x'), 'stu']] });
    s.engine.deleteObject('x');
    s.engine.undoOnce();
    const readded = adds(s)[0]?.id ?? '';
    expect(readded).not.toBe('x');
    expect(s.page()?.objects.has(readded)).toBe(true);
    s.engine.redoOnce();
    const deletes = s.sent().flatMap((op) => (op.kind.case === 'delete' ? [op.kind.value.id] : []));
    expect(deletes).toEqual(['x', readded]);
  });

  it('writing withdrawn mid-stroke drops the stroke, ends its live view and tells once', async () => {
    const s = await bound();
    s.engine.beginStroke(0, 0);
    s.engine.moveStroke(50, 50);
    await s.permChanged(false);
    const frames = s.h.fake.last().frames('strokeProgress');
    expect(frames.at(-1)?.end).toBe(true);
    expect(s.engine.ownStroke()).toBeNull();
    expect(adds(s)).toEqual([]);
    expect(s.notices.map(({ key, vars }) => ({ key, vars }))).toEqual([
      { key: 'bRevokedLostBy', vars: { count: 1, name: 'Cô Lan' } },
    ]);
  });
});

describe('the eraser', () => {
  const across = (id: string): BObject => ({
    ...stroke(id),
    props: { points: [0, 100, 100, 100, 200, 100], color: 'black', size: 2 },
  });
  const kinds = (s: Awaited<ReturnType<typeof bound>>) => s.sent().map((op) => op.kind.case);

  it('cuts a stroke in two, sends the batch every 60 ms, and undoes the drag in one step', async () => {
    const s = await bound({ objects: [[across('x'), 'stu']] });
    expect(s.engine.eraseAt(100, 100)).toBe('erased');
    expect(s.page()?.objects.size).toBe(2);
    expect(kinds(s)).toEqual([]);
    await s.h.time.advance(60);
    expect(kinds(s)).toEqual(['delete', 'addObject', 'addObject']);
    // The eraser is held still: nothing more to cut, nothing more sent.
    for (let t = 0; t < 1_000; t += 20) {
      s.engine.eraseAt(100, 100);
      await s.h.time.advance(20);
    }
    expect(kinds(s)).toHaveLength(3);
    s.engine.endErase();
    s.engine.undoOnce();
    const page = s.page();
    expect(page?.objects.size).toBe(1);
    const [back] = [...(page?.objects.values() ?? [])];
    expect(back?.id).not.toBe('x');
    expect(back?.props.points).toEqual(across('x').props.points);
    expect(kinds(s).slice(3).sort()).toEqual(['addObject', 'delete', 'delete']);
  });

  it('leaves a classmate’s stroke alone and says whose it is', async () => {
    const s = await bound({ objects: [[across('y'), 'friend']] });
    expect(s.engine.eraseAt(100, 100)).toBe('notYours');
    await s.h.time.advance(60);
    expect(s.page()?.objects.get('y')).toBeDefined();
    expect(kinds(s)).toEqual([]);
  });

  it('a piece sent and then erased does not come back with its late echo', async () => {
    const s = await bound({ objects: [[across('x'), 'stu']] });
    s.engine.eraseAt(100, 100);
    await s.h.time.advance(60);
    const piece = s.sent().find((op) => op.kind.case === 'addObject');
    const pieceId = piece?.kind.case === 'addObject' ? (piece.kind.value.object?.id ?? '') : '';
    s.engine.eraseAt(20, 100);
    await s.h.time.advance(60);
    expect(s.page()?.objects.has(pieceId)).toBe(false);
    s.socket.receive({ case: 'opBroadcast', value: { seq: 1n, op: piece, uid: 'stu' } });
    await drain();
    expect(s.page()?.objects.has(pieceId)).toBe(false);
  });
});

describe('others’ strokes in progress', () => {
  const frame = (strokeId: string, points: number[], extra: Record<string, unknown> = {}) => ({
    case: 'strokeProgress' as const,
    value: {
      strokeId,
      pageId: 'p1',
      uid: 'teacher',
      points,
      style: { color: 'red', size: 4 },
      ...extra,
    },
  });

  it('shows a live stroke, who is writing, and forgets both as time passes', async () => {
    const s = await bound();
    s.socket.receive(frame('t1', [100, 100, 10, 0]));
    s.socket.receive(frame('t1', [120, 100, 10, 0]));
    await drain();
    expect(s.engine.liveStrokes()[0]?.props.points).toEqual([10, 10, 11, 10, 12, 10, 13, 10]);
    expect(s.engine.getState().writingUids).toEqual(['teacher']);
    await s.h.time.advance(2_000);
    expect(s.engine.getState().writingUids).toEqual([]);
    expect(s.engine.liveStrokes()).toHaveLength(1);
    await s.h.time.advance(3_000);
    expect(s.engine.liveStrokes()).toEqual([]);
  });

  it('the committed object replaces the live stroke, and late frames for it are ignored', async () => {
    const s = await bound();
    s.socket.receive(frame('t1', [100, 100, 10, 0]));
    await drain();
    await s.broadcast(ops.addObject('p1', stroke('t1')));
    expect(s.engine.liveStrokes()).toEqual([]);
    s.socket.receive(frame('t1', [300, 300, 10, 0]));
    await drain();
    expect(s.engine.liveStrokes()).toEqual([]);
  });

  it('a cancelled stroke, or a final frame with too few points, disappears', async () => {
    const s = await bound();
    s.socket.receive(frame('a', [100, 100, 10, 0]));
    s.socket.receive(frame('b', [100, 100]));
    await drain();
    s.socket.receive({ case: 'strokeCancel', value: { strokeId: 'a' } });
    s.socket.receive(frame('b', [], { end: true }));
    await drain();
    expect(s.engine.liveStrokes()).toEqual([]);
  });
});
