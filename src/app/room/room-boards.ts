// The in-class screen's boards: the class board and the own work, which of the three views is
// shown and why it changes, the toasts the boards raise, the save state of the own work, and the
// view reports to the server.

import type { ApolloClient } from '@apollo/client';
import {
  BoardEngine,
  type BoardNotice,
  type WorkspaceController,
} from '@veltra/classroom-kit/engine';
import type { BoardSync, SyncState } from '@veltra/classroom-kit/sync';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';

import { StudentReportClassViewDocument } from '../../generated/gql/graphql';
import { useClassBoard, type ClassBoard } from './class-board';
import { useOwnWork } from './own-work';
import {
  ASSIGNED_TOAST_MS,
  AwayClock,
  BOARD_OPEN_SETTLE_MS,
  nextTab,
  PenHold,
  studentView,
  TAB_START,
  ViewReports,
  workSyncView,
  type StudentView,
  type TabEvent,
  type WorkSyncView,
} from './views';

export interface RoomToast {
  /** A key of the room table and its values. */
  key: string;
  vars?: Record<string, string | number>;
  kind?: 'info' | 'warn';
  long?: boolean;
  ms?: number;
}

export interface RoomBoardsOptions {
  client: ApolloClient;
  sessionId: string;
  viewerId: string;
  /** The teacher's form of address, for the board toasts. */
  teacherCall: string;
  pollMs: number;
  /** The realtime channel is up. */
  reachable: boolean;
  /** The media connection is reconnecting. */
  mediaFlaky: boolean;
  focusOn: boolean;
  toast: (toast: RoomToast) => void;
  /** The board or the work was refused for an expired sign-in. */
  onExpired: () => void;
  /** The class board closed: the class may be over. */
  onBoardClosed: () => void;
  /** The own work's connection went offline: the realtime channel should check itself now. */
  onSyncLost: () => void;
}

export interface RoomBoards {
  view: StudentView;
  boardDot: boolean;
  classEngine: BoardEngine | null;
  work: WorkspaceController | null;
  /** The own work has something drawn on it. */
  hasWork: boolean;
  workSync: WorkSyncView;
  /** The student pressed a tab. */
  pick: (view: 'board' | 'workspace') => void;
  /** A pointer went down on a board surface. */
  penDown: () => void;
  /** Retries the own work's connection now. */
  retryWork: () => void;
  /** Reads the class board again (a realtime notice named it). */
  rereadBoard: () => void;
  /** Reports the shown view again (after a resync or a come-back). */
  reportAgain: () => void;
}

const NO_STATE = (): null => null;
const noSubscribe = () => () => undefined;

function useSyncState(sync: BoardSync | null | undefined): SyncState | null {
  return useSyncExternalStore(
    sync ? (cb) => sync.subscribe(cb) : noSubscribe,
    sync ? () => sync.getState() : NO_STATE,
  );
}

/** The class board's engine, rebuilt only when the board or its first state is replaced. */
function useClassEngine(
  board: ClassBoard | null,
  viewerId: string,
  onNotice: (notice: BoardNotice) => void,
): BoardEngine | null {
  const notice = useRef(onNotice);
  notice.current = onNotice;
  const sync = board?.sync ?? null;
  const initial = board?.initial ?? null;
  const [engine, setEngine] = useState<BoardEngine | null>(null);
  useEffect(() => {
    if (!sync || !initial) return;
    const made = new BoardEngine({
      sync,
      initial,
      viewer: { id: viewerId, isTeacher: false },
      onNotice: (n) => notice.current(n),
    });
    made.bind();
    setEngine(made);
    return () => {
      made.dispose();
      setEngine((shown) => (shown === made ? null : shown));
    };
  }, [sync, initial, viewerId]);
  return engine;
}

/** When the own work's connection last stopped being online; null while online. */
function useNotOnlineSince(state: SyncState | null): number | null {
  const since = useRef<number | null>(null);
  if (!state || state.status === 'online') since.current = null;
  else since.current ??= Date.now();
  return since.current;
}

/** How long the realtime channel has been up, re-evaluated each second while work is unsaved. */
function useWorkSync(state: SyncState | null, reachable: boolean, inWork: boolean): WorkSyncView {
  const reachableSince = useRef<number | null>(null);
  if (!reachable) reachableSince.current = null;
  else reachableSince.current ??= Date.now();
  const notOnlineSince = useNotOnlineSince(state);
  const [now, setNow] = useState(() => Date.now());
  const ticking = state !== null && state.status !== 'online';
  useEffect(() => {
    if (!ticking) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ticking]);
  if (!state) return { pill: null, banner: null };
  const at = Math.max(now, notOnlineSince ?? 0);
  return workSyncView(state, at, {
    reachable,
    reachableFor: reachableSince.current === null ? 0 : at - reachableSince.current,
    inWork,
    notOnlineSince,
  });
}

/** Calls `cb` on each rise of `value` to true, skipping the first value. */
function useRise(value: boolean, cb: () => void): void {
  const last = useRef(value);
  const latest = useRef(cb);
  latest.current = cb;
  useEffect(() => {
    if (value && !last.current) latest.current();
    last.current = value;
  }, [value]);
}

export function useRoomBoards(options: RoomBoardsOptions): RoomBoards {
  const { client, sessionId, viewerId } = options;
  const latest = useRef(options);
  latest.current = options;
  const toast = useCallback((t: RoomToast) => latest.current.toast(t), []);
  const enteredAt = useRef(Date.now());
  const settled = () => Date.now() - enteredAt.current >= BOARD_OPEN_SETTLE_MS;

  const board = useClassBoard({
    client,
    sessionId,
    pollMs: options.pollMs,
    onExpired: () => latest.current.onExpired(),
    onBoardClosed: () => latest.current.onBoardClosed(),
  });
  const work = useOwnWork({
    client,
    sessionId,
    viewerId,
    onExpired: () => latest.current.onExpired(),
  });
  const noticeToast = useCallback(
    (n: BoardNotice) => toast({ key: n.key, vars: n.vars, long: n.long }),
    [toast],
  );
  const classEngine = useClassEngine(board.active, viewerId, noticeToast);
  const classState = useSyncState(board.classSync);
  const workState = useSyncState(work?.sync);
  // The work's content changes with its engine's state.
  useSyncExternalStore(
    work ? (cb) => work.engine.subscribe(cb) : noSubscribe,
    work ? () => work.engine.getState() : NO_STATE,
  );
  const hasWork = work !== null;
  const workHasContent = work?.engine.hasContent() ?? false;

  const [tab, setTab] = useState(TAB_START);
  const hold = useMemo(() => new PenHold((run) => setTimeout(run, 0)), []);
  useEffect(() => {
    const up = () => hold.penUp();
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    return () => {
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
    };
  }, [hold]);
  const feed = useCallback(
    (event: TabEvent) => hold.apply(event, () => setTab((t) => nextTab(t, event))),
    [hold],
  );

  // Absences: media reconnecting, or the own work offline with an offline mark.
  const away = useMemo(() => new AwayClock(), []);
  const workAway =
    workState !== null && workState.status !== 'online' && workState.offlineSince !== null;
  const isAway = options.mediaFlaky || workAway;
  const boardOn = board.active !== null;
  const goneWhileAway = useRef(false);
  useEffect(() => {
    away.set(isAway, Date.now());
    if (!isAway && goneWhileAway.current) {
      goneWhileAway.current = false;
      if (!boardOn) feed({ kind: 'boardGone', hasWork: workHasContent });
    }
  }, [isAway]);

  const lastBoardOn = useRef(boardOn);
  useEffect(() => {
    if (boardOn === lastBoardOn.current) return;
    lastBoardOn.current = boardOn;
    if (boardOn) {
      feed({ kind: 'boardShown', late: away.isLate(Date.now()) });
      if (settled()) toast({ key: 'board.opened', vars: { t: options.teacherCall } });
    } else if (away.away) {
      // A board that vanishes during an absence counts only once the student is back.
      goneWhileAway.current = true;
    } else {
      feed({ kind: 'boardGone', hasWork: workHasContent });
    }
  }, [boardOn]);

  const lastHidden = useRef(board.hiddenSeq);
  useEffect(() => {
    if (board.hiddenSeq === lastHidden.current) return;
    lastHidden.current = board.hiddenSeq;
    if (settled()) toast({ key: 'board.closed', vars: { t: options.teacherCall } });
  }, [board.hiddenSeq]);

  useRise(classState?.perm.stage === viewerId, () => feed({ kind: 'staged' }));

  // Focus mode locks the own work unless an assignment, or the student's own work shown to the
  // class, unlocked it since focus began; the teacher presenting a classmate's work locks it too.
  const [unlocked, setUnlocked] = useState(false);
  useEffect(() => setUnlocked(false), [options.focusOn]);
  const showcaseOwner = classState?.showcase?.ownerUid ?? null;
  const presenting = showcaseOwner !== null && showcaseOwner !== viewerId;
  const presentingNow = useRef(presenting);
  presentingNow.current = presenting;
  const workLocked = presenting || (options.focusOn && !unlocked);
  const backToBoard = () => {
    if (tab.view === 'workspace' && boardOn) feed({ kind: 'staged' });
  };
  useRise(options.focusOn, backToBoard);
  useRise(presenting, backToBoard);
  useRise(showcaseOwner === viewerId, () => {
    setUnlocked(true);
    feed({ kind: 'assigned' });
  });

  useEffect(() => {
    if (!work) return;
    const offAssigned = work.onAssigned(() => {
      if (!presentingNow.current) {
        setUnlocked(true);
        feed({ kind: 'assigned' });
      }
      toast({ key: 'work.assigned', kind: 'info', ms: ASSIGNED_TOAST_MS });
    });
    const offNotice = work.onNotice(noticeToast);
    return () => {
      offAssigned();
      offNotice();
    };
  }, [work, feed, toast, noticeToast]);

  // The own work's connection: an offline turn asks the channel to check itself, and a flush
  // that ends while online is announced.
  const workStatus = workState?.status;
  useEffect(() => {
    if (workStatus === 'offline') latest.current.onSyncLost();
  }, [workStatus]);
  const flushing = (workState?.flushing ?? 0) > 0;
  const wasFlushing = useRef(false);
  useEffect(() => {
    if (wasFlushing.current && !flushing && workStatus === 'online') toast({ key: 'work.flushed' });
    wasFlushing.current = flushing;
  }, [flushing]);

  const view = studentView(tab.view, hasWork, boardOn);
  useEffect(() => {
    if (view === 'workspace') work?.openFirstTime();
  }, [view, work]);

  const reports = useMemo(
    () =>
      new ViewReports((id, kind) =>
        client.mutate({
          mutation: StudentReportClassViewDocument,
          variables: { sessionId: id, view: kind },
        }),
      ),
    [client],
  );
  useEffect(() => reports.report(sessionId, view), [sessionId, view, reports]);

  const workSync = useWorkSync(workState, options.reachable, view === 'workspace');

  const pick = (picked: 'board' | 'workspace') => {
    if (picked === 'workspace' && workLocked) {
      toast({ key: presenting ? 'work.lockedPresenting' : 'work.lockedFocus' });
      return;
    }
    feed({ kind: 'pick', view: picked });
  };

  return {
    view,
    boardDot: tab.boardDot,
    classEngine,
    work,
    hasWork: workHasContent,
    workSync,
    pick,
    penDown: () => hold.penDown(),
    retryWork: () => work?.sync.retryNow(),
    rereadBoard: board.reread,
    reportAgain: () => reports.repeat(),
  };
}
