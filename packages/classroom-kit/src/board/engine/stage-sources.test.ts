// The stage-source read side on a real BoardSync whose socket is a fake.

import { create } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';

import { BoardOpSchema } from '../generated/veltra/collab/v1/collab_pb';
import type { Op } from '../generated/veltra/collab/v1/op_pb';
import { ops } from '../ops';
import { drain } from '../../sync/testing/fakes';
import { harness } from '../../sync/testing/harness';
import { StageSources, studentView, type StudentViewInput } from './stage-sources';

describe('studentView', () => {
  const base: StudentViewInput = {
    mainId: 'main',
    live: 'main',
    shared: false,
    tabs: new Set(['pdf', 'slides']),
    gone: new Set(),
    follow: false,
    onStage: false,
    chosen: null,
  };
  const cases: [string, Partial<StudentViewInput>, ReturnType<typeof studentView>][] = [
    ['the board itself', {}, { view: 'main', preparing: false, strip: true, away: false }],
    [
      'a projected tab',
      { live: 'pdf' },
      { view: 'pdf', preparing: false, strip: true, away: false },
    ],
    [
      'a tab the server closed: the board stands in while the teacher prepares',
      { live: 'pdf', gone: new Set(['pdf']) },
      { view: 'main', preparing: true, strip: true, away: false },
    ],
    [
      'a share not listed yet shows at once',
      { live: 'screen', shared: true },
      { view: 'screen', preparing: false, strip: true, away: false },
    ],
    [
      'a student looking at another tab is away',
      { live: 'pdf', chosen: 'slides' },
      { view: 'slides', preparing: false, strip: true, away: true },
    ],
    [
      'a choice that cannot be shown falls back to the class source',
      { live: 'pdf', chosen: 'deleted' },
      { view: 'pdf', preparing: false, strip: true, away: false },
    ],
    [
      'following: the class source, no strip',
      { live: 'pdf', chosen: 'slides', follow: true },
      { view: 'pdf', preparing: false, strip: false, away: false },
    ],
    [
      'at the board: the class source, no strip',
      { chosen: 'slides', onStage: true },
      { view: 'main', preparing: false, strip: false, away: false },
    ],
  ];
  it.each(cases)('%s', (_, over, expected) => {
    expect(studentView({ ...base, ...over })).toEqual(expected);
  });
});

async function setup() {
  const h = harness();
  await h.connect(0, { currentPageId: 'p1' });
  let seq = 0;
  const broadcast = async (op: Op) => {
    seq += 1;
    const value = { seq: BigInt(seq), op: { ...op, opId: `t-${seq}` }, uid: 'teacher' };
    h.history.ops.push(create(BoardOpSchema, value));
    h.fake.last().receive({ case: 'opBroadcast', value });
    await drain();
  };
  const stage = new StageSources({ sync: h.sync, mainId: 'b1', viewerId: 'stu' });
  stage.start();
  stage.setTabs(['pdf', 'slides']);
  return { stage, broadcast, view: () => stage.getState() };
}

describe('StageSources', () => {
  it('follows the teacher projecting a tab, then a screen share', async () => {
    const s = await setup();
    expect(s.view()).toMatchObject({ source: { boardId: 'b1' }, view: 'b1' });
    await s.broadcast(ops.setStageSource({ boardId: 'pdf' }));
    expect(s.view()).toMatchObject({ source: { boardId: 'pdf', shareId: '' }, view: 'pdf' });
    // The server fills in the share's screen board, which is not among the tabs yet.
    const share = ops.setStageSource({ boardId: '', shareId: 'sh1' });
    if (share.kind.case === 'setStageSource') share.kind.value.screenBoardId = 'scr1';
    await s.broadcast(share);
    expect(s.view()).toMatchObject({ source: { boardId: 'scr1', shareId: 'sh1' }, view: 'scr1' });
  });

  it('a choice lasts until the class must follow, which clears it', async () => {
    const s = await setup();
    s.stage.choose('slides');
    expect(s.view()).toMatchObject({ view: 'slides', away: true });
    s.stage.setForced(true);
    expect(s.view()).toMatchObject({ view: 'b1', away: false, strip: false, forced: true });
    s.stage.choose('slides');
    s.stage.setForced(false);
    expect(s.view()).toMatchObject({ view: 'b1', away: false, strip: true });
  });

  it('a locked class view means following; a closed tab drops the choice', async () => {
    const s = await setup();
    s.stage.choose('pdf');
    s.stage.markGone('pdf');
    expect(s.view()).toMatchObject({ view: 'b1', away: false });
    await s.broadcast(ops.setViewLock(true));
    expect(s.view()).toMatchObject({ strip: false });
  });
});
