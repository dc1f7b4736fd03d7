import { describe, expect, it } from 'vitest';

import type { BoardFieldsFragment } from '../../generated/gql/graphql';
import { pb } from '@veltra/classroom-kit/board';

import { boardInitOf, syncInitialOf } from './board-init';

function board(over: Partial<BoardFieldsFragment> = {}): BoardFieldsFragment {
  return {
    id: 'b1',
    sessionId: 's1',
    serverNow: '2026-12-14T08:00:00.000Z',
    currentPageId: 'p2',
    writers: ['a', 'b'],
    writersAuto: true,
    stageAccountId: null,
    permissionVersion: 4,
    followTeacher: true,
    showAuthors: false,
    spotlightSound: true,
    readAloud: true,
    mathFamily: null,
    headSeq: 12,
    closedAt: null,
    canWrite: false,
    visible: true,
    kind: 'BOARD',
    ownerId: null,
    title: null,
    groupId: null,
    groupEnded: null,
    stage: null,
    pages: [
      {
        id: 'p1',
        idx: 0,
        clearedSeq: 0,
        deletedSeq: 7,
        thumbnailUrl: null,
        assigned: null,
        backgroundUrl: null,
        title: null,
        background: 'CHALK_GREEN_GRID',
        broadcastId: null,
        dueAt: 'not a time',
        workDoneAt: '2026-12-14T08:30:00.000Z',
        workDoneLate: true,
        sourceIdx: null,
        shareId: null,
        link: { boardId: 'src', pageId: 'sp', sourceIdx: 3, thumbnailUrl: '/t.png' },
      },
    ],
    ...over,
  };
}

describe('boardInitOf', () => {
  it('reads permission, pages, times and links from the query', () => {
    const init = boardInitOf(board());
    expect(init).toMatchObject({
      id: 'b1',
      currentPageId: 'p2',
      serverNow: Date.parse('2026-12-14T08:00:00.000Z'),
      perm: { writers: ['a', 'b'], auto: true, stage: '', version: 4 },
      closed: false,
    });
    expect(init.pages[0]).toMatchObject({
      id: 'p1',
      deleted: true,
      background: 'chalk_green_grid',
      dueAtMs: null,
      doneAtMs: Date.parse('2026-12-14T08:30:00.000Z'),
      doneLate: true,
      link: { boardId: 'src', pageId: 'sp', sourceIdx: 3, thumb: '/t.png' },
    });
  });

  it('a board with a closing time is closed', () => {
    expect(boardInitOf(board({ closedAt: '2026-12-14T09:00:00Z' })).closed).toBe(true);
  });
});

describe('syncInitialOf', () => {
  it('starts the sync from the query: head, visibility, view lock, options and stage', () => {
    const initial = syncInitialOf(
      board({
        visible: false,
        mathFamily: 'PHYSICS',
        showAuthors: true,
        stage: {
          kind: 'SCREEN',
          boardId: 'scr',
          shareId: 'sh1',
          sharerId: 't1',
          changedBy: 't1',
        },
      }),
    );
    expect(initial).toEqual({
      perm: { writers: ['a', 'b'], auto: true, stage: '', version: 4 },
      currentPageId: 'p2',
      closed: false,
      isTeacher: false,
      headSeq: 12,
      hidden: true,
      viewLocked: true,
      options: {
        showAuthors: true,
        spotlightSound: true,
        readAloud: true,
        mathFamily: pb.SubjectFamily.PHYSICS,
      },
      stage: { boardId: 'scr', shareId: 'sh1', shareUid: 't1', byUid: 't1', seq: 0, frame: null },
    });
  });

  it.each([
    ['SUBJECT_FAMILY_CHEMISTRY', pb.SubjectFamily.CHEMISTRY],
    ['UNSPECIFIED', null],
    ['no such family', null],
    [null, null],
  ])('the formula family %s reads as %s', (name, family) => {
    expect(syncInitialOf(board({ mathFamily: name })).options?.mathFamily).toBe(family);
  });
});
