// Which of the three in-class views the student looks at (the stage, the teacher's board, their
// own work), how the teacher's moves and the student's taps switch it, and what the own work's
// save pill says. Pure rules: the room feeds them events and clocks.

import type { SyncState } from '@veltra/classroom-kit/sync';

export type StudentView = 'stage' | 'board' | 'workspace';
export type ClassViewKind = 'STAGE' | 'BOARD' | 'WORKSPACE';

export interface TabState {
  view: StudentView;
  /** The teacher opened the board while the student was away: the board tab carries a dot. */
  boardDot: boolean;
}

export type TabEvent =
  | { kind: 'boardShown'; late: boolean }
  | { kind: 'boardGone'; hasWork: boolean }
  | { kind: 'assigned' }
  | { kind: 'staged' }
  | { kind: 'pick'; view: 'board' | 'workspace' };

export const TAB_START: TabState = { view: 'stage', boardDot: false };

/** A failed or empty `ensureWorkspace` is asked again after this long. */
export const ENSURE_RETRY_MS = 5000;
/** Leaving the class keeps the own work's connection at most this long to send what is left. */
export const WORK_DRAIN_MS = 120_000;
/** A shorter absence is not an absence. */
export const AWAY_MIN_MS = 3000;
/** News of the board that arrives this soon after coming back is late news. */
export const LATE_PULL_MS = 15_000;
export const ASSIGNED_TOAST_MS = 8000;
/** Boards opened or closed this soon after entering are not announced. */
export const BOARD_OPEN_SETTLE_MS = 4000;
export const WORK_OFFLINE_NOTICE_MS = 5000;
export const WORK_FAILED_AFTER_MS = 10_000;

const VIEW_KINDS: Readonly<Record<StudentView, ClassViewKind>> = {
  stage: 'STAGE',
  board: 'BOARD',
  workspace: 'WORKSPACE',
};

export function classViewOf(view: StudentView): ClassViewKind {
  return VIEW_KINDS[view];
}

const BOARD_TAB: TabState = { view: 'board', boardDot: false };

export function nextTab(tab: TabState, event: TabEvent): TabState {
  switch (event.kind) {
    case 'boardShown':
      // Late news must not drag a student away from their own work; the stage has no tab bar,
      // so a dot there would never be seen and the board opens anyway.
      if (!event.late || tab.view === 'stage') return BOARD_TAB;
      return tab.view === 'workspace' ? { ...tab, boardDot: true } : tab;
    case 'boardGone':
      if (tab.view !== 'board') return { ...tab, boardDot: false };
      return { view: event.hasWork ? 'workspace' : 'stage', boardDot: false };
    case 'assigned':
      return { ...tab, view: 'workspace' };
    case 'staged':
      return BOARD_TAB;
    case 'pick':
      return event.view === 'board' ? BOARD_TAB : { ...tab, view: 'workspace' };
  }
}

/** The teacher's moves that take the student somewhere wait for a pen on a board to lift. */
export function isPull(event: TabEvent): boolean {
  return event.kind === 'boardShown' || event.kind === 'assigned' || event.kind === 'staged';
}

/** The view actually shown: a tab whose board is missing falls back to the stage. */
export function studentView(view: StudentView, hasWork: boolean, boardOn: boolean): StudentView {
  if (view === 'workspace' && hasWork) return 'workspace';
  if (view === 'board' && boardOn) return 'board';
  return 'stage';
}

/**
 * Holds the pulls while a pointer that went down on a board is still down, then lets them go one
 * tick after it lifts, so that the stroke under the pen is committed first. Other events pass.
 */
export class PenHold {
  private down = false;
  private held: (() => void)[] = [];

  constructor(private readonly later: (run: () => void) => void) {}

  penDown(): void {
    this.down = true;
  }

  penUp(): void {
    if (!this.down) return;
    this.down = false;
    this.later(() => {
      if (this.down) return;
      const held = this.held;
      this.held = [];
      held.forEach((run) => run());
    });
  }

  apply(event: TabEvent, run: () => void): void {
    if (this.down && isPull(event)) this.held.push(run);
    else run();
  }
}

/**
 * Absences of the student (media reconnecting, own work offline): news of the board that arrives
 * soon after a real absence ended is late.
 */
export class AwayClock {
  private since: number | null = null;
  private backAt: number | null = null;

  set(away: boolean, now: number): void {
    if (away) {
      this.since ??= now;
      return;
    }
    if (this.since !== null && now - this.since >= AWAY_MIN_MS) this.backAt = now;
    this.since = null;
  }

  get away(): boolean {
    return this.since !== null;
  }

  isLate(now: number): boolean {
    return this.backAt !== null && now - this.backAt <= LATE_PULL_MS;
  }
}

/**
 * The last view reported per class: the same pair is not sent twice, and while the sign-in token
 * is being asked for again the view is only remembered (to be sent by the next `repeat`).
 */
export class ViewReports {
  private sent: string | null = null;
  private last: { sessionId: string; view: StudentView } | null = null;

  constructor(
    private readonly send: (sessionId: string, kind: ClassViewKind) => Promise<unknown>,
  ) {}

  report(sessionId: string, view: StudentView, reauthing = false): void {
    this.last = { sessionId, view };
    const key = `${sessionId} ${view}`;
    if (reauthing || key === this.sent) return;
    this.sent = key;
    // A failed report is let go: the server keeps the last view it received.
    void this.send(sessionId, classViewOf(view)).catch(() => undefined);
  }

  /** After a rejoin, a resync or a come-back the server hears the last view again. */
  repeat(): void {
    if (!this.last) return;
    this.sent = null;
    this.report(this.last.sessionId, this.last.view);
  }
}

export type WorkPill = 'saved' | 'sending' | 'offline' | 'failed';
export type WorkBanner = 'offline' | 'full';

export interface WorkSyncView {
  pill: WorkPill | null;
  banner: WorkBanner | null;
}

export interface WorkSyncContext {
  /** The realtime channel is up. */
  reachable: boolean;
  /** How long it has been up, ms. */
  reachableFor: number;
  inWork: boolean;
  /** When the connection last stopped being online (null while online). */
  notOnlineSince: number | null;
  /** Images added but not uploaded yet. */
  imagesPending?: boolean;
}

type WorkSyncState = Pick<
  SyncState,
  'status' | 'closed' | 'boardClosed' | 'queueFull' | 'flushing' | 'pending'
>;

const EXPIRED_CLOSE = 4401;

function awayView(ctx: WorkSyncContext): WorkSyncView {
  if (ctx.reachable && ctx.reachableFor >= WORK_FAILED_AFTER_MS)
    return { pill: 'failed', banner: null };
  return ctx.inWork ? { pill: null, banner: 'offline' } : { pill: 'offline', banner: null };
}

function saved(ctx: WorkSyncContext): WorkSyncView {
  return { pill: ctx.imagesPending ? 'sending' : 'saved', banner: null };
}

/** The save pill and banner of the own work from its connection's state at `now`. */
export function workSyncView(
  state: WorkSyncState,
  now: number,
  ctx: WorkSyncContext,
): WorkSyncView {
  const none: WorkSyncView = { pill: null, banner: null };
  if (state.queueFull) return ctx.inWork ? { pill: null, banner: 'full' } : none;
  const closed = state.status === 'closed';
  if (closed && state.closed?.code !== EXPIRED_CLOSE && !state.boardClosed)
    return { pill: 'failed', banner: null };
  const offlineLong =
    ctx.notOnlineSince !== null && now - ctx.notOnlineSince >= WORK_OFFLINE_NOTICE_MS;
  if (!ctx.reachable && !closed) {
    return state.status === 'online' || offlineLong ? awayView(ctx) : none;
  }
  if (state.status === 'online') {
    return state.flushing > 0 ? { pill: 'sending', banner: null } : saved(ctx);
  }
  if ((state.status === 'offline' || state.status === 'connecting') && offlineLong)
    return awayView(ctx);
  return saved(ctx);
}
