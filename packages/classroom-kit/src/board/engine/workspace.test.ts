// The own-work controller on a real BoardSync whose socket and clock are fakes.

import { create, toBinary } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';

import {
  AddPageSchema,
  OpSchema,
  RejectReason,
  type Op,
} from '../generated/veltra/collab/v1/op_pb';
import { BoardOpSchema, PageSnapshotSchema } from '../generated/veltra/collab/v1/collab_pb';
import { drain } from '../../sync/testing/fakes';
import { harness } from '../../sync/testing/harness';
import type { AssignedPage, BoardNotice, PageInit } from './types';
import { WorkspaceController } from './workspace';

const PAGES: PageInit[] = [
  { id: 'p1', idx: 0, deleted: false },
  { id: 'p2', idx: 1, deleted: false, assigned: true, title: 'Bài 1' },
  { id: 'p3', idx: 2, deleted: false, assigned: true, title: 'Bài 2' },
  { id: 'p4', idx: 3, deleted: false },
];

async function setup({ closed = false } = {}) {
  const h = harness({
    fetchSnapshot: (pageId) =>
      Promise.resolve(
        toBinary(PageSnapshotSchema, create(PageSnapshotSchema, { pageId, seq: 0n })),
      ),
  });
  const perm = { writers: [], auto: false, stage: '', version: 1 };
  const work = new WorkspaceController({
    sync: h.sync,
    initial: { id: 'w1', pages: PAGES, currentPageId: 'p1', perm, closed },
    viewerId: 'stu',
    clock: h.time,
  });
  await h.connect(0, { canWrite: true, currentPageId: 'p1' });
  let seq = 0;
  const broadcast = async (op: Op) => {
    seq += 1;
    const value = { seq: BigInt(seq), op, uid: 'teacher' };
    h.history.ops.push(create(BoardOpSchema, value));
    h.fake.last().receive({ case: 'opBroadcast', value });
    await drain();
  };
  const sent = () => h.fake.last().frames('op');
  return { h, work, broadcast, sent, view: () => work.engine.getState().viewPageId };
}

const assignedPage = (pageId: string, idx: number, title: string) =>
  create(OpSchema, {
    opId: `assign-${pageId}`,
    pageId,
    kind: { case: 'addPage', value: create(AddPageSchema, { pageId, idx, assigned: true, title }) },
  });

describe('WorkspaceController', () => {
  it('the first opening jumps to the newest assigned page; later openings keep the student’s', async () => {
    const s = await setup();
    expect(s.work.engine.getState()).toMatchObject({ kind: 'workspace', owner: true });
    s.work.openFirstTime();
    await drain();
    expect(s.view()).toBe('p3');
    expect(s.sent().map((op) => op.kind)).toMatchObject([
      { case: 'setCurrentPage', value: { pageId: 'p3' } },
    ]);
    s.work.engine.goPage('p1');
    s.work.openFirstTime();
    expect(s.view()).toBe('p1');
  });

  it('a closed work stays on its page at the first opening', async () => {
    const s = await setup({ closed: true });
    s.work.openFirstTime();
    expect(s.view()).toBe('p1');
    expect(s.sent()).toEqual([]);
  });

  it('a page the teacher assigns opens at once, the stroke under the pen stays on its page', async () => {
    const s = await setup();
    await drain();
    const told: AssignedPage[] = [];
    const stop = s.work.onAssigned((page) => told.push(page));
    s.work.engine.beginStroke(10, 10);
    s.work.engine.moveStroke(40, 40);
    await s.broadcast(assignedPage('p9', 4, 'Bài 3'));
    expect(s.view()).toBe('p9');
    expect(told).toEqual([{ pageId: 'p9', title: 'Bài 3' }]);
    const kinds = s.sent().map((op) => [op.kind.case, op.pageId]);
    expect(kinds).toEqual([
      ['addObject', 'p1'],
      ['setCurrentPage', ''],
    ]);
    expect(s.work.engine.pagePosition('p9')).toBe(5);
    stop();
    await s.broadcast(assignedPage('p10', 5, 'Bài 4'));
    expect(told).toHaveLength(1);
  });

  it('passes every notice on to each listener', async () => {
    const s = await setup();
    await drain();
    const notices: string[][] = [[], []];
    const stops = notices.map((list) => s.work.onNotice((n: BoardNotice) => list.push(n.key)));
    s.work.engine.beginStroke(10, 10);
    s.work.engine.moveStroke(60, 20);
    s.work.engine.endStroke();
    await drain();
    const [stroke] = s.sent();
    stops[1]?.();
    s.h.fake.last().receive({
      case: 'reject',
      value: { opId: stroke?.opId ?? '', reason: RejectReason.OBJECT_DELETED },
    });
    await drain();
    expect(notices).toEqual([['bObjDeleted'], []]);
  });

  it('on leaving commits the stroke under the pen to the queue before the engine goes', async () => {
    const s = await setup();
    await drain();
    s.work.engine.beginStroke(10, 10);
    s.work.engine.moveStroke(60, 20);
    s.work.dispose();
    expect(s.work.engine.isDisposed).toBe(true);
    expect(s.sent().map((op) => op.kind.case)).toEqual(['addObject']);
    expect(s.h.sync.getState().pending).toBe(1);
  });
});
