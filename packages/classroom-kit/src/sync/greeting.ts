// The state a sync starts from, and what a greeting answer sets.

import { DEFAULT_OPTIONS, NO_PERM } from '../board/model';
import type { HelloOk } from '../board/generated/veltra/collab/v1/sync_pb';
import { msOf, permOf, showcaseOf, stageOf } from './helpers';
import type { PlaybackView, SyncInitial, SyncState } from './types';

export function initialState(initial: SyncInitial = {}): SyncState {
  const startSeq = initial.headSeq ?? 0;
  return {
    status: 'idle',
    closed: null,
    headSeq: startSeq,
    lastSeq: startSeq,
    perm: initial.perm ?? NO_PERM,
    canWrite: false,
    isTeacher: initial.isTeacher ?? false,
    currentPageId: initial.currentPageId ?? '',
    boardClosed: initial.closed ?? false,
    pending: 0,
    pendingInk: 0,
    flushing: 0,
    flushFrom: null,
    flushAfterMs: 0,
    flushingInk: 0,
    flushedInk: 0,
    offlineSince: null,
    queueFull: false,
    hidden: initial.hidden ?? false,
    viewLocked: initial.viewLocked ?? false,
    options: { ...DEFAULT_OPTIONS, ...initial.options },
    showcase: initial.showcase ?? null,
    stage: initial.stage ?? null,
    stageLive: false,
    tabsSeq: 0,
    groupId: '',
    groupEnded: false,
    playbacks: {},
    serverOffsetMs: 0,
    playbackHealth: {},
  };
}

/** What the greeting answer sets; `now` is the local wall clock at its arrival. */
export function greetingPatch(ok: HelloOk, prev: SyncState, now: number): Partial<SyncState> {
  const serverNow = msOf(ok.serverNow);
  return {
    headSeq: Math.max(prev.headSeq, Number(ok.headSeq)),
    perm: permOf(ok.perm, prev.perm),
    canWrite: ok.canWrite,
    isTeacher: ok.isTeacher,
    currentPageId: ok.currentPageId || prev.currentPageId,
    boardClosed: ok.closed,
    hidden: ok.hidden,
    viewLocked: ok.viewLocked,
    showcase: showcaseOf(ok.showcase),
    stage: stageOf(ok.stage),
    stageLive: true,
    groupId: ok.groupId,
    groupEnded: ok.groupEnded,
    serverOffsetMs: serverNow === null ? prev.serverOffsetMs : serverNow - now,
    playbacks: newerPlaybacks(ok, prev.playbacks),
  };
}

/** Each tab's playback replaces the known one only when its seq is higher. */
function newerPlaybacks(
  ok: HelloOk,
  known: Readonly<Record<string, PlaybackView>>,
): Record<string, PlaybackView> {
  const playbacks = { ...known };
  for (const tab of ok.playbacks) {
    const seq = Number(tab.seq);
    if (seq <= (playbacks[tab.boardId]?.seq ?? 0)) continue;
    const atMs = msOf(tab.at) ?? 0;
    playbacks[tab.boardId] = { state: tab.state, positionMs: Number(tab.positionMs), atMs, seq };
  }
  return playbacks;
}

/** Whether a greeting after a disconnection changed what this connection may write. */
export function rightsChanged(prev: SyncState, next: Partial<SyncState>): boolean {
  return next.canWrite !== prev.canWrite || next.perm?.stage !== prev.perm.stage;
}
