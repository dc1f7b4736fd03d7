// Pure conversions from wire messages to the sync's plain state.

import { timestampMs, type Timestamp } from '@bufbuild/protobuf/wkt';

import type { Perm } from '../board/model';
import type {
  Op,
  PageLink,
  SetStageSource,
  Showcase,
  StageFrame,
  StageSource,
} from '../board/generated/veltra/collab/v1/op_pb';
import type { Permission } from '../board/generated/veltra/collab/v1/sync_pb';
import { FRAME_UNIT } from './constants';
import type { PageLinkInfo, ShowcaseInfo, StageFrameInfo, StageInfo } from './types';

/** The permission as the board model holds it; absent keeps the previous one. */
export function permOf(permission: Permission | undefined, prev: Perm): Perm {
  if (!permission) return prev;
  const perm: Perm = {
    writers: [...permission.writers],
    auto: permission.writersAuto,
    stage: permission.stageUid,
    version: Number(permission.version),
  };
  // Only student workspaces carry an owner.
  if (permission.ownerUid === '') return perm;
  return {
    ...perm,
    ownerUid: permission.ownerUid,
    showcase: permission.showcase,
    ownerLocked: permission.ownerLocked,
  };
}

type ShowcaseFields = Pick<
  Showcase,
  'workspaceId' | 'pageId' | 'ownerUid' | 'showName' | 'ownerLocked'
> & { byUid?: string };

/** The showcase (from the greeting or a SetShowcase), or null when none. */
export function showcaseOf(showcase: ShowcaseFields | undefined, byUid = ''): ShowcaseInfo | null {
  if (!showcase || showcase.workspaceId === '') return null;
  return {
    workspaceId: showcase.workspaceId,
    pageId: showcase.pageId,
    ownerUid: showcase.ownerUid,
    showName: showcase.showName,
    ownerLocked: showcase.ownerLocked,
    byUid: showcase.byUid || byUid,
  };
}

/** Stage window in fractions of the frame; null = the full frame. */
export function frameOfPb(frame: StageFrame | undefined): StageFrameInfo | null {
  if (!frame) return null;
  if (frame.maximized) return { x: 0, y: 0, w: 1, h: 1, max: true };
  return {
    x: frame.x / FRAME_UNIT,
    y: frame.y / FRAME_UNIT,
    w: frame.w / FRAME_UNIT,
    h: frame.h / FRAME_UNIT,
    max: false,
  };
}

/** The stage source from the greeting; absent = the board itself. */
export function stageOf(stage: StageSource | undefined): StageInfo | null {
  if (!stage) return null;
  return {
    boardId: stage.boardId,
    shareId: stage.shareId,
    shareUid: stage.shareUid,
    byUid: stage.byUid,
    seq: Number(stage.seq),
    frame: frameOfPb(stage.frame),
  };
}

/** The stage a committed SetStageSource sets. */
export function stageOfOp(set: SetStageSource, byUid: string, seq: number): StageInfo {
  const base = { shareId: '', shareUid: '', byUid, seq, frame: null };
  switch (set.source.case) {
    case 'shareId':
      return {
        ...base,
        boardId: set.screenBoardId,
        shareId: set.source.value,
        shareUid: set.shareUid,
      };
    case 'boardId':
      return { ...base, boardId: set.source.value };
    default:
      return { ...base, boardId: '' };
  }
}

/** The stroke an AddObject belongs to: its group, else its object, else the operation. */
export function inkKey(op: Op): string | null {
  if (op.kind.case !== 'addObject') return null;
  const object = op.kind.value.object;
  return object?.groupId || object?.id || op.opId;
}

/** Strokes among the operations: a long stroke cut into pieces counts once. */
export function inkOf(ops: Iterable<Op>): number {
  const keys = new Set<string>();
  for (const op of ops) {
    const key = inkKey(op);
    if (key !== null) keys.add(key);
  }
  return keys.size;
}

export function linkOf(link: PageLink | undefined): PageLinkInfo | null {
  if (!link) return null;
  return { boardId: link.boardId, pageId: link.pageId, sourceIdx: link.sourceIdx };
}

/**
 * A link to the same source page keeps what is known of it (slide number, thumbnail) when the new
 * one lacks it; a link to another page replaces it.
 */
export function mergeLink(
  prev: PageLinkInfo | null,
  next: PageLinkInfo | null,
): PageLinkInfo | null {
  if (!next) return prev;
  if (!prev || prev.boardId !== next.boardId || prev.pageId !== next.pageId) return next;
  const merged = { ...next, sourceIdx: next.sourceIdx || prev.sourceIdx };
  return prev.thumb === undefined ? merged : { ...merged, thumb: next.thumb ?? prev.thumb };
}

export function newOpId(): string {
  return crypto.randomUUID();
}

export function msOf(timestamp: Timestamp | undefined): number | null {
  return timestamp ? timestampMs(timestamp) : null;
}
