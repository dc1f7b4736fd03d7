// What the class board's stage shows a student, read from the shared board's sync: the class
// source the teacher projects (the board itself, a material tab or a screen share), and whether
// the student may look at another source meanwhile. Opening the child boards and reading the tab
// list belong to the room; it tells this controller which tabs exist.

import type { BoardSync } from '../../sync/board-sync';
import type { SyncState } from '../../sync/types';
import type { StageRef } from '../model';

export interface StudentViewInput {
  mainId: string;
  /** The class source's board. */
  live: string;
  /** The class source is a screen share. */
  shared: boolean;
  /** Listed tab boards. */
  tabs: ReadonlySet<string>;
  /** Child boards the server closed and that are not listed again yet. */
  gone: ReadonlySet<string>;
  /** The class follows the teacher (view locked, or the teacher presents). */
  follow: boolean;
  /** The student is at the board. */
  onStage: boolean;
  chosen: string | null;
}

export interface StudentView {
  /** The board shown. */
  view: string;
  /** The projected source cannot be shown: the shared board stands in with a band. */
  preparing: boolean;
  /** The student may pick a source. */
  strip: boolean;
  /** The student looks at something other than the class source. */
  away: boolean;
}

/** Which board the student sees. */
export function studentView(input: StudentViewInput): StudentView {
  const { mainId, live, shared, tabs, gone, follow, onStage, chosen } = input;
  // A share not listed yet still shows at once: the stage switches before the tab list catches up.
  const usable = (id: string) =>
    id === mainId || (tabs.has(id) && !gone.has(id)) || (shared && id === live && !gone.has(id));
  const classSource = usable(live) ? live : mainId;
  const preparing = !usable(live) && !shared;
  if (follow || onStage) return { view: classSource, preparing, strip: false, away: false };
  const view = chosen !== null && usable(chosen) ? chosen : classSource;
  return { view, preparing, strip: true, away: view !== classSource };
}

export interface StageState extends StudentView {
  /** What the class sees. */
  source: StageRef;
  /** The teacher presents: everyone follows. */
  forced: boolean;
}

export interface StageSourcesOptions {
  sync: Pick<BoardSync, 'getState' | 'subscribe'>;
  mainId: string;
  viewerId: string;
}

export class StageSources {
  private readonly sync: StageSourcesOptions['sync'];
  private readonly mainId: string;
  private readonly viewerId: string;
  private tabs = new Set<string>();
  private readonly gone = new Set<string>();
  private chosen: string | null = null;
  private forced = false;
  private state: StageState;
  private readonly listeners = new Set<(state: StageState) => void>();
  private unsubscribe: (() => void) | null = null;

  constructor({ sync, mainId, viewerId }: StageSourcesOptions) {
    this.sync = sync;
    this.mainId = mainId;
    this.viewerId = viewerId;
    this.state = this.compute(sync.getState());
  }

  start(): void {
    if (this.unsubscribe) return;
    let source = this.state.source;
    this.unsubscribe = this.sync.subscribe((next) => {
      const now = sourceOf(next, this.mainId);
      // A source projected again is no longer closed.
      if (now.boardId !== source.boardId || now.shareId !== source.shareId) {
        this.gone.delete(now.boardId);
        source = now;
      }
      this.refresh();
    });
    this.refresh();
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.listeners.clear();
  }

  getState(): StageState {
    return this.state;
  }

  subscribe(cb: (state: StageState) => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  /** The listed tab boards (a new list brings closed tabs back). */
  setTabs(boardIds: readonly string[]): void {
    this.tabs = new Set(boardIds);
    for (const id of boardIds) this.gone.delete(id);
    this.refresh();
  }

  /** The server closed a child board (hidden or removed tab). */
  markGone(boardId: string): void {
    this.gone.add(boardId);
    if (this.chosen === boardId) this.chosen = null;
    this.refresh();
  }

  /** Looks at a source; null or the class source itself goes back. Ignored while following. */
  choose(boardId: string | null): void {
    if (this.following()) return;
    this.chosen = boardId === this.state.source.boardId ? null : boardId;
    this.refresh();
  }

  /** The teacher presents: every student follows the class source. */
  setForced(on: boolean): void {
    this.forced = on;
    this.refresh();
  }

  private following(): boolean {
    const sync = this.sync.getState();
    return this.forced || sync.viewLocked || this.onStage(sync);
  }

  private onStage(sync: SyncState): boolean {
    return sync.perm.stage !== '' && sync.perm.stage === this.viewerId;
  }

  private compute(sync: SyncState): StageState {
    const source = sourceOf(sync, this.mainId);
    const follow = this.forced || sync.viewLocked;
    const onStage = this.onStage(sync);
    if (follow || onStage) this.chosen = null;
    const view = studentView({
      mainId: this.mainId,
      live: source.boardId,
      shared: (source.shareId ?? '') !== '',
      tabs: this.tabs,
      gone: this.gone,
      follow,
      onStage,
      chosen: this.chosen,
    });
    return { ...view, source, forced: this.forced };
  }

  private refresh(): void {
    const next = this.compute(this.sync.getState());
    const prev = this.state;
    const same =
      prev.view === next.view &&
      prev.preparing === next.preparing &&
      prev.strip === next.strip &&
      prev.away === next.away &&
      prev.forced === next.forced &&
      prev.source.boardId === next.source.boardId &&
      prev.source.shareId === next.source.shareId;
    if (same) return;
    this.state = next;
    for (const cb of [...this.listeners]) cb(next);
  }
}

/** The class source from the shared board's state: its stage, or the board itself. */
function sourceOf(sync: SyncState, mainId: string): StageRef {
  const stage = sync.stage;
  if (!stage || stage.boardId === '') return { boardId: mainId, shareId: '' };
  return { boardId: stage.boardId, shareId: stage.shareId };
}
