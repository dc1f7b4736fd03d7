import { fromBinary, toBinary, toJson } from '@bufbuild/protobuf';
import type { JsonValue } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';
import { OpSchema, PlaybackState, SubjectFamily } from './generated/veltra/collab/v1/op_pb';
import type { Op } from './generated/veltra/collab/v1/op_pb';
import type { Perm, ShowcaseInfo } from './model';
import { NO_PERM } from './model';
import { ops } from './ops';
import { allState, permitAll, permitNone, permitOnly, toggleWriter } from './permissions';

/** The operation as the server reads it, in Protocol Buffers JSON. */
function received(op: Op): JsonValue {
  return toJson(OpSchema, fromBinary(OpSchema, toBinary(OpSchema, op)));
}

const shown: ShowcaseInfo = {
  workspaceId: 'w1',
  pageId: '',
  ownerUid: 's1',
  showName: 'Ana',
  ownerLocked: true,
  byUid: 't1',
};

const perm = (writers: string[], auto = false): Perm => ({ ...NO_PERM, writers, auto });

describe('staff builders', () => {
  it.each<[string, Op, JsonValue]>([
    [
      'a one-student change',
      ops.setPermission(['s1'], true, { add: ['s2'] }),
      { setPermission: { writers: ['s1'], writersAuto: true, add: ['s2'] } },
    ],
    // Options left out must stay absent: the server keeps them as they are.
    [
      'one option',
      ops.setBoardOptions({ readAloud: false }),
      { setBoardOptions: { readAloud: false } },
    ],
    [
      'options back to the class subject',
      ops.setBoardOptions({ showAuthors: true, mathFamily: null }),
      { setBoardOptions: { showAuthors: true, mathFamily: 'SUBJECT_FAMILY_UNSPECIFIED' } },
    ],
    [
      'a formula family',
      ops.setBoardOptions({ mathFamily: SubjectFamily.CHEMISTRY }),
      { setBoardOptions: { mathFamily: 'SUBJECT_FAMILY_CHEMISTRY' } },
    ],
    [
      'a screen share on stage',
      ops.setStageSource({ boardId: 'b1', shareId: 'sh1' }),
      { setStageSource: { shareId: 'sh1' } },
    ],
    [
      'a tab on stage',
      ops.setStageSource({ boardId: 'b1', shareId: '' }),
      { setStageSource: { boardId: 'b1' } },
    ],
    [
      'a seek, rounded and never negative',
      ops.setPlayback('tab', PlaybackState.PAUSED, 1234.6),
      { setPlayback: { boardId: 'tab', state: 'PLAYBACK_STATE_PAUSED', positionMs: '1235' } },
    ],
    [
      'a playback position before the start',
      ops.setPlayback('tab', PlaybackState.PLAYING, -5),
      { setPlayback: { boardId: 'tab', state: 'PLAYBACK_STATE_PLAYING' } },
    ],
    [
      'a frame whose far edges leave the board',
      ops.setStageFrame({ x: 0.25, y: -0.1, w: 0.9, h: 1.5, max: false }),
      { setStageFrame: { frame: { x: 2500, w: 7500, h: 10000 } } },
    ],
    [
      'a maximized frame',
      ops.setStageFrame({ x: 0, y: 0, w: 1, h: 1, max: true }),
      { setStageFrame: { frame: { w: 10000, h: 10000, maximized: true } } },
    ],
    [
      'a showcase, without the owner the server fills in',
      ops.setShowcase(shown),
      { setShowcase: { workspaceId: 'w1', showName: 'Ana', ownerLocked: true } },
    ],
    ['the end of a showcase', ops.setShowcase(null), { setShowcase: {} }],
  ])('%s', (_name, op, expected) => {
    expect(received(op)).toEqual(expected);
  });
});

describe('staff permission helpers', () => {
  it.each<[string, Op, JsonValue]>([
    [
      'toggling a writer off',
      toggleWriter(perm(['s1', 's2']), 's1'),
      { setPermission: { writers: ['s1', 's2'], remove: ['s1'] } },
    ],
    [
      'toggling a student on',
      toggleWriter(perm(['s1'], true), 's3'),
      { setPermission: { writers: ['s1'], writersAuto: true, add: ['s3'] } },
    ],
    [
      'everyone, absent students and later arrivals too',
      permitAll(['s1', 's2']),
      { setPermission: { writers: ['s1', 's2'], writersAuto: true } },
    ],
    ['nobody', permitNone(), { setPermission: {} }],
    ['one student', permitOnly('s2'), { setPermission: { writers: ['s2'] } }],
  ])('%s', (_name, op, expected) => {
    expect(received(op)).toEqual(expected);
  });

  it.each<[string, Perm, string[], ReturnType<typeof allState>]>([
    ['every student and later arrivals', perm(['s1', 's2'], true), ['s1', 's2'], 'all'],
    ['later arrivals only', perm([], true), ['s1'], 'some'],
    ['every present student, arrivals not', perm(['s1', 's2']), ['s1', 's2'], 'some'],
    ['one student', perm(['s1']), ['s1', 's2'], 'some'],
    ['nobody', perm([]), ['s1'], 'none'],
    ['an empty class with arrivals', perm([], true), [], 'all'],
  ])('the everyone switch: %s', (_name, p, students, state) => {
    expect(allState(p, students)).toBe(state);
  });
});
