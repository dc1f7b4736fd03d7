// The board query's answer as the board engine and its sync start from it.

import { backgroundOfName, type Perm } from '@veltra/classroom-kit/board';
import type { BoardInit, PageInit } from '@veltra/classroom-kit/engine';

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
