// What a committed operation changes beyond its page's objects: board-level state and page facts.

import type { AddPage, Op } from '../board/generated/veltra/collab/v1/op_pb';
import { frameOfPb, linkOf, mergeLink, msOf, showcaseOf, stageOfOp } from './helpers';
import type { OpDelivery, SeenPage, SyncState } from './types';

type BoardPatch = Partial<SyncState>;

/** The state after applying one delivery: seqs advanced and board-level effects folded in. */
export function foldDelivery(state: SyncState, delivery: OpDelivery, now: number): BoardPatch {
  const { seq } = delivery;
  return {
    lastSeq: seq,
    headSeq: Math.max(state.headSeq, seq),
    ...boardEffect(state, delivery, now),
  };
}

function boardEffect(state: SyncState, { op, seq, uid }: OpDelivery, now: number): BoardPatch {
  const { kind } = op;
  switch (kind.case) {
    case 'setBoardVisible':
      return { hidden: !kind.value.visible };
    case 'setViewLock':
      return { viewLocked: kind.value.locked };
    case 'setCurrentPage':
      return kind.value.pageId ? { currentPageId: kind.value.pageId } : {};
    case 'setBoardOptions': {
      const { showAuthors, spotlightSound, readAloud, mathFamily } = kind.value;
      const options = { ...state.options };
      if (showAuthors !== undefined) options.showAuthors = showAuthors;
      if (spotlightSound !== undefined) options.spotlightSound = spotlightSound;
      if (readAloud !== undefined) options.readAloud = readAloud;
      if (mathFamily !== undefined) options.mathFamily = mathFamily || null;
      return { options };
    }
    case 'setShowcase':
      return { showcase: showcaseOf(kind.value, uid) };
    case 'setStageSource':
      return { stage: stageOfOp(kind.value, uid, seq), stageLive: true };
    case 'setStageFrame':
      return state.stage ? { stage: { ...state.stage, frame: frameOfPb(kind.value.frame) } } : {};
    case 'tabsChanged':
      return { tabsSeq: seq };
    case 'setPlayback': {
      const { boardId, state: playing, positionMs, at } = kind.value;
      if (!boardId || (state.playbacks[boardId]?.seq ?? 0) >= seq) return {};
      const atMs = msOf(at) ?? now + state.serverOffsetMs;
      const view = { state: playing, positionMs: Number(positionMs), atMs, seq };
      return { playbacks: { ...state.playbacks, [boardId]: view } };
    }
    default:
      return {};
  }
}

/** Whether the operation sets the formula family (which guards it from heartbeats for a while). */
export function setsMathFamily(op: Op): boolean {
  return op.kind.case === 'setBoardOptions' && op.kind.value.mathFamily !== undefined;
}

export const UNSEEN_PAGE: Readonly<SeenPage> = {
  idx: 0,
  deleted: false,
  assigned: false,
  title: '',
  backgroundAssetId: '',
  background: null,
  broadcastId: '',
  dueAtMs: null,
  workDoneAtMs: null,
  workDoneLate: false,
  withdrawn: false,
  sourceIdx: 0,
  link: null,
  shareId: '',
};

const msOrNull = (ms: bigint) => (ms === 0n ? null : Number(ms));

/** The page an operation tells something about, or null when it tells nothing. */
export function seenPageId(op: Op): string | null {
  switch (op.kind.case) {
    case 'addPage':
      return op.kind.value.pageId || op.pageId;
    case 'deletePage':
      return op.kind.value.pageId || op.pageId;
    case 'setPageBackground':
    case 'setAssignmentState':
    case 'setWorkDone':
      return op.pageId || null;
    default:
      return null;
  }
}

/** The page's facts after the operation (`seenPageId` names the page). */
export function seenPageAfter(prev: SeenPage, op: Op): SeenPage {
  const { kind } = op;
  switch (kind.case) {
    case 'addPage':
      return mergeAddPage(prev, kind.value);
    case 'deletePage':
      return { ...prev, deleted: true };
    case 'setPageBackground':
      return { ...prev, background: kind.value.background };
    case 'setAssignmentState': {
      const { broadcastId, dueAtMs, withdrawn, doneAtMs, doneLate } = kind.value;
      if (!sameAssignment(prev, broadcastId)) return prev;
      const workDoneAtMs = msOrNull(doneAtMs);
      const workDone = { workDoneAtMs, workDoneLate: workDoneAtMs !== null && doneLate };
      return { ...prev, broadcastId, dueAtMs: msOrNull(dueAtMs), withdrawn, ...workDone };
    }
    case 'setWorkDone': {
      const { broadcastId, done, atMs, late } = kind.value;
      if (!sameAssignment(prev, broadcastId)) return prev;
      const workDoneAtMs = done ? msOrNull(atMs) : null;
      return { ...prev, broadcastId, workDoneAtMs, workDoneLate: done && late };
    }
    default:
      return prev;
  }
}

/** Assignment facts apply to a page without an assignment yet, or to the same one. */
function sameAssignment(page: SeenPage, broadcastId: string): boolean {
  return page.broadcastId === '' || page.broadcastId === broadcastId;
}

function mergeAddPage(prev: SeenPage, add: AddPage): SeenPage {
  return {
    ...prev,
    idx: add.idx,
    deleted: false,
    assigned: add.assigned || prev.assigned,
    title: add.title || prev.title,
    backgroundAssetId: add.backgroundAssetId || prev.backgroundAssetId,
    broadcastId: add.broadcastId || prev.broadcastId,
    sourceIdx: add.sourceIdx || prev.sourceIdx,
    shareId: add.shareId || prev.shareId,
    background: add.background || prev.background,
    dueAtMs: add.broadcastId ? msOrNull(add.dueAtMs) : prev.dueAtMs,
    link: mergeLink(prev.link, linkOf(add.link)),
  };
}
