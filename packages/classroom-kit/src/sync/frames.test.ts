import { create, type MessageInitShape } from '@bufbuild/protobuf';
import { timestampFromMs } from '@bufbuild/protobuf/wkt';
import { describe, expect, it, vi } from 'vitest';

import {
  OpSchema,
  PageBackground,
  PlaybackState,
  SubjectFamily,
} from '../board/generated/veltra/collab/v1/op_pb';
import { HEALTH_EVERY_MS } from './constants';
import type { FakeSocket } from './testing/fakes';
import { harness } from './testing/harness';

type OpInit = MessageInitShape<typeof OpSchema>;

function commit(socket: FakeSocket, seq: number, op: OpInit, uid = 'teacher') {
  socket.receive({
    case: 'opBroadcast',
    value: { seq: BigInt(seq), op: create(OpSchema, op), uid },
  });
}

describe('live frames', () => {
  const outgoing = [
    ['sendProgress', 'strokeProgress'],
    ['sendLaser', 'laser'],
    ['sendSpotlight', 'spotlight'],
    ['sendPointer', 'pointer'],
    ['sendTextDraft', 'textDraft'],
    ['sendView', 'viewProgress'],
  ] as const;

  it.each(outgoing)('%s sends only while online, never queued', async (method, kind) => {
    const h = harness();
    expect(h.sync[method]({ pageId: 'p1' })).toBe(false);
    const socket = await h.connect();
    expect(h.sync[method]({ pageId: 'p1' })).toBe(true);
    expect(socket.frames(kind)).toEqual([expect.objectContaining({ pageId: 'p1' })]);
  });

  const incoming = [
    ['strokeProgress', 'onEphemeral', { strokeId: 's1' }],
    ['viewProgress', 'onViewProgress', { pageId: 'p1' }],
    ['laser', 'onLaser', { trailId: 't1' }],
    ['spotlight', 'onSpotlight', { x: 5 }],
    ['pointer', 'onPointer', { hidden: true }],
    ['textDraft', 'onTextDraft', { id: 'tx', rev: 3 }],
  ] as const;

  it.each(incoming)('%s goes straight to %s', async (kind, handler, value) => {
    const h = harness();
    const spy = vi.fn();
    h.sync.attach({ [handler]: spy });
    const socket = await h.connect();
    socket.receive({ case: kind, value } as Parameters<FakeSocket['receive']>[0]);
    expect(spy).toHaveBeenCalledWith(expect.objectContaining(value));
  });

  it('a stroke cancel names the stroke; junk and text messages are ignored', async () => {
    const h = harness();
    const onStrokeCancel = vi.fn();
    h.sync.attach({ onStrokeCancel });
    const socket = await h.connect();
    socket.onmessage?.({ data: 'hello' });
    socket.onmessage?.({ data: new Uint8Array([0xff, 0xff, 0xff]).buffer });
    socket.receive({ case: 'strokeCancel', value: { strokeId: 's9' } });
    expect(onStrokeCancel.mock.calls).toEqual([['s9']]);
    expect(h.sync.getState().status).toBe('online');
  });

  it('media health goes out at most once a window, the newest state winning', async () => {
    const h = harness();
    const socket = await h.connect();
    expect(h.sync.sendPlaybackHealth('tab', false, 'LOADING')).toBe(true);
    h.sync.sendPlaybackHealth('tab', false, 'BLOCKED');
    h.sync.sendPlaybackHealth('tab', true, 'ignored when ok');
    expect(socket.frames('playbackHealth')).toHaveLength(1);
    await h.stayOnline(HEALTH_EVERY_MS);
    expect(socket.frames('playbackHealth').map(({ ok, reason }) => [ok, reason])).toEqual([
      [false, 'LOADING'],
      [true, ''],
    ]);
  });

  it('a round-trip probe reports its Pong, one probe at a time', async () => {
    const h = harness();
    const onRtt = vi.fn();
    h.sync.attach({ onRtt });
    const socket = await h.connect();
    expect(h.sync.probeRtt()).toBe(true);
    expect(h.sync.probeRtt()).toBe(false);
    await h.time.advance(120);
    socket.receive({ case: 'pong', value: {} });
    expect(onRtt.mock.calls).toEqual([[120]]);
  });
});

describe('board state', () => {
  it('takes the greeting: rights, board flags, showcase, stage, clock offset and newer playbacks', async () => {
    const h = harness();
    const socket = await h.connect(0, {
      perm: { writers: ['u1'], version: 4n, stageUid: 'u2', writersAuto: true },
      isTeacher: false,
      currentPageId: 'p2',
      hidden: true,
      viewLocked: true,
      showcase: { workspaceId: 'w1', pageId: 'p9', ownerUid: 'u3', showName: 'An', byUid: 't' },
      stage: { boardId: 'tab1', seq: 8n, frame: { x: 2500, y: 0, w: 5000, h: 10000 } },
      groupId: 'g1',
      serverNow: timestampFromMs(0),
      playbacks: [{ boardId: 'm1', state: PlaybackState.PLAYING, positionMs: 500n, seq: 3n }],
    });
    commit(socket, 1, { kind: { case: 'setPlayback', value: { boardId: 'm2', positionMs: 9n } } });
    expect(h.sync.getState()).toMatchObject({
      perm: { writers: ['u1'], auto: true, stage: 'u2', version: 4 },
      canWrite: true,
      currentPageId: 'p2',
      hidden: true,
      viewLocked: true,
      showcase: { workspaceId: 'w1', showName: 'An', byUid: 't' },
      stage: { boardId: 'tab1', seq: 8, frame: { x: 0.25, y: 0, w: 0.5, h: 1, max: false } },
      stageLive: true,
      groupId: 'g1',
      serverOffsetMs: -h.time.wall,
      playbacks: { m1: { state: PlaybackState.PLAYING, positionMs: 500, seq: 3 } },
    });
    expect(h.sync.getState().playbacks.m2).toMatchObject({ positionMs: 9, atMs: 0, seq: 1 });
  });

  it.each([
    [
      'nothing from the board query',
      undefined,
      { showAuthors: false, spotlightSound: true, readAloud: true, mathFamily: null },
    ],
    [
      'some options from the board query',
      { readAloud: false, mathFamily: SubjectFamily.PHYSICS },
      {
        showAuthors: false,
        spotlightSound: true,
        readAloud: false,
        mathFamily: SubjectFamily.PHYSICS,
      },
    ],
  ])('starts from the board options’ defaults with %s', (_case, options, expected) => {
    const h = harness({ initial: { options } });
    expect(h.sync.getState().options).toEqual(expected);
  });

  it.each<[string, OpInit, object]>([
    [
      'SetBoardVisible',
      { kind: { case: 'setBoardVisible', value: { visible: false } } },
      { hidden: true },
    ],
    [
      'SetViewLock',
      { kind: { case: 'setViewLock', value: { locked: true } } },
      { viewLocked: true },
    ],
    [
      'SetCurrentPage',
      { kind: { case: 'setCurrentPage', value: { pageId: 'p7' } } },
      { currentPageId: 'p7' },
    ],
    [
      'an empty SetCurrentPage',
      { kind: { case: 'setCurrentPage', value: {} } },
      { currentPageId: 'p1' },
    ],
    [
      'SetBoardOptions (present fields only)',
      {
        kind: {
          case: 'setBoardOptions',
          value: { readAloud: true, mathFamily: SubjectFamily.CHEMISTRY },
        },
      },
      {
        options: {
          showAuthors: true,
          spotlightSound: true,
          readAloud: true,
          mathFamily: SubjectFamily.CHEMISTRY,
        },
      },
    ],
    [
      'SetShowcase without a byUid',
      { kind: { case: 'setShowcase', value: { workspaceId: 'w2', showName: 'Bo' } } },
      {
        showcase: {
          workspaceId: 'w2',
          pageId: '',
          ownerUid: '',
          showName: 'Bo',
          ownerLocked: false,
          byUid: 'teacher',
        },
      },
    ],
    ['SetShowcase of nothing', { kind: { case: 'setShowcase', value: {} } }, { showcase: null }],
    [
      'SetStageSource of a share',
      {
        kind: {
          case: 'setStageSource',
          value: { source: { case: 'shareId', value: 'sh' }, shareUid: 'u', screenBoardId: 'sb' },
        },
      },
      {
        stage: {
          boardId: 'sb',
          shareId: 'sh',
          shareUid: 'u',
          byUid: 'teacher',
          seq: 1,
          frame: null,
        },
        stageLive: true,
      },
    ],
    ['TabsChanged', { kind: { case: 'tabsChanged', value: { tabBoardId: 't' } } }, { tabsSeq: 1 }],
    ['an unknown kind', {}, { lastSeq: 1, headSeq: 1 }],
  ])('folds %s into the state', async (_name, op, expected) => {
    const h = harness({ initial: { currentPageId: 'p1', options: { showAuthors: true } } });
    const socket = await h.connect();
    commit(socket, 1, op);
    expect(h.sync.getState()).toMatchObject({ lastSeq: 1, ...expected });
  });

  it('learns page facts from operations, keeping what a later one leaves out', async () => {
    const h = harness();
    const socket = await h.connect();
    const link = { boardId: 'deck', pageId: 'slide', sourceIdx: 4 };
    commit(socket, 1, {
      pageId: 'pa',
      kind: {
        case: 'addPage',
        value: { pageId: 'pa', idx: 2, title: 'Bài 1', broadcastId: 'bc', dueAtMs: 900n, link },
      },
    });
    commit(socket, 2, {
      pageId: 'pa',
      kind: { case: 'addPage', value: { pageId: 'pa', idx: 3, link: { ...link, sourceIdx: 0 } } },
    });
    commit(socket, 3, {
      pageId: 'pa',
      kind: {
        case: 'setWorkDone',
        value: { broadcastId: 'bc', done: true, atMs: 50n, late: true },
      },
    });
    commit(socket, 4, {
      pageId: 'pa',
      kind: { case: 'setWorkDone', value: { broadcastId: 'other', done: false } },
    });
    commit(socket, 5, {
      pageId: 'pa',
      kind: { case: 'setPageBackground', value: { background: PageBackground.GRID } },
    });
    commit(socket, 6, { kind: { case: 'deletePage', value: { pageId: 'pb' } } });
    expect(h.sync.seenPages.get('pa')).toMatchObject({
      idx: 3,
      title: 'Bài 1',
      broadcastId: 'bc',
      dueAtMs: 900,
      link,
      workDoneAtMs: 50,
      workDoneLate: true,
      background: PageBackground.GRID,
      deleted: false,
    });
    expect(h.sync.seenPages.get('pb')?.deleted).toBe(true);
  });

  it('a permission change reaches the engine before the state, with its actor', async () => {
    const h = harness();
    const socket = await h.connect(0, { groupId: 'g1' });
    let before: boolean | undefined;
    h.handlers.onPermChanged.mockImplementation(() => (before = h.sync.getState().canWrite));
    socket.receive({
      case: 'permChanged',
      value: {
        perm: { writers: [], version: 9n, actorUid: 'teacher' },
        canWrite: false,
        groupEnded: true,
      },
    });
    expect(h.handlers.onPermChanged).toHaveBeenCalledWith(
      expect.objectContaining({ version: 9 }),
      false,
      'teacher',
    );
    expect(before).toBe(true);
    expect(h.sync.getState()).toMatchObject({
      canWrite: false,
      groupEnded: true,
      perm: { version: 9 },
    });
  });

  it('takes the formula family from heartbeats except just after a change by operation or here', async () => {
    const h = harness();
    const socket = await h.connect();
    const family = () => h.sync.getState().options.mathFamily;
    const beat = (mathFamily: SubjectFamily) =>
      socket.receive({ case: 'heartbeat', value: { headSeq: 1n, mathFamily } });
    commit(socket, 1, {
      kind: { case: 'setBoardOptions', value: { mathFamily: SubjectFamily.PHYSICS } },
    });
    beat(SubjectFamily.MATH);
    expect(family()).toBe(SubjectFamily.PHYSICS);
    await h.stayOnline(8_000);
    beat(SubjectFamily.MATH);
    expect(family()).toBe(SubjectFamily.MATH);
    h.sync.noteMathFamily();
    beat(SubjectFamily.BIOLOGY);
    expect(family()).toBe(SubjectFamily.MATH);
    // A family set back to the class's subject on another board of the lesson arrives as 0.
    await h.stayOnline(8_000);
    beat(SubjectFamily.UNSPECIFIED);
    expect(family()).toBeNull();
  });
});
