// The board query's answer as the board engine and its sync start from it.

import { backgroundOfName, pb, type Perm } from '@veltra/classroom-kit/board';
import type { BoardInit, PageInit } from '@veltra/classroom-kit/engine';
import type { StageInfo, SyncInitial } from '@veltra/classroom-kit/sync';

import type { BoardFieldsFragment } from '../../generated/gql/graphql';

/** An ISO instant in ms; none when missing or unreadable. */
function msOf(iso: string | null | undefined): number | null {
  if (!iso) return null;
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? null : ms;
}

export function permOfBoard(board: BoardFieldsFragment): Perm {
  return {
    writers: [...(board.writers ?? [])],
    auto: board.writersAuto ?? false,
    stage: board.stageAccountId ?? '',
    version: board.permissionVersion ?? 0,
  };
}

type BoardPage = NonNullable<BoardFieldsFragment['pages']>[number];

function pageInitOf(page: BoardPage): PageInit {
  const link = page.link;
  return {
    id: page.id,
    idx: page.idx ?? 0,
    deleted: (page.deletedSeq ?? 0) !== 0,
    thumbnailUrl: page.thumbnailUrl,
    assigned: page.assigned ?? false,
    title: page.title ?? '',
    backgroundUrl: page.backgroundUrl,
    background: page.background ? backgroundOfName(page.background) : null,
    broadcastId: page.broadcastId ?? '',
    dueAtMs: msOf(page.dueAt),
    doneAtMs: msOf(page.workDoneAt),
    doneLate: page.workDoneLate ?? false,
    sourceIdx: page.sourceIdx ?? 0,
    shareId: page.shareId ?? '',
    link:
      link?.boardId && link.pageId
        ? {
            boardId: link.boardId,
            pageId: link.pageId,
            sourceIdx: link.sourceIdx ?? 0,
            ...(link.thumbnailUrl ? { thumb: link.thumbnailUrl } : {}),
          }
        : null,
  };
}

/** A formula family by name ("PHYSICS" or "SUBJECT_FAMILY_PHYSICS"); none = the class's subject. */
export function mathFamilyOf(name: string | null | undefined): pb.SubjectFamily | null {
  const key = (name ?? '').toUpperCase().replace(/^SUBJECT_FAMILY_/, '');
  const family = (pb.SubjectFamily as unknown as Record<string, pb.SubjectFamily | undefined>)[key];
  return typeof family === 'number' && family !== pb.SubjectFamily.UNSPECIFIED ? family : null;
}

function stageOf(board: BoardFieldsFragment): StageInfo | null {
  const stage = board.stage;
  if (!stage) return null;
  return {
    boardId: stage.boardId ?? '',
    shareId: stage.shareId ?? '',
    shareUid: stage.sharerId ?? '',
    byUid: stage.changedBy ?? '',
    seq: 0,
    frame: null,
  };
}

/** Where a board's sync starts from, as the board query answered. */
export function syncInitialOf(board: BoardFieldsFragment): SyncInitial {
  return {
    perm: permOfBoard(board),
    currentPageId: board.currentPageId ?? '',
    closed: Boolean(board.closedAt),
    isTeacher: false,
    headSeq: board.headSeq ?? 0,
    hidden: board.visible === false,
    viewLocked: board.followTeacher ?? false,
    options: {
      showAuthors: board.showAuthors ?? false,
      spotlightSound: board.spotlightSound ?? true,
      readAloud: board.readAloud ?? true,
      mathFamily: mathFamilyOf(board.mathFamily),
    },
    stage: stageOf(board),
  };
}

/** `BoardInit` of the engine from the `Board` query's fields. */
export function boardInitOf(board: BoardFieldsFragment): BoardInit {
  return {
    id: board.id,
    pages: (board.pages ?? []).map(pageInitOf),
    serverNow: msOf(board.serverNow),
    currentPageId: board.currentPageId,
    perm: permOfBoard(board),
    closed: board.closedAt !== null && board.closedAt !== undefined && board.closedAt !== '',
  };
}
