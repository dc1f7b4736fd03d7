// The student's own work for the whole class. It lives while the student looks at the stage or
// the teacher's board too, so that pages the teacher assigns arrive whatever is on screen; the
// room subscribes to its notices and assigned pages instead of owning the engine's options.

import type { BoardSync } from '../../sync/board-sync';
import { BoardEngine } from './engine';
import type { AssignedPage, BoardInit, BoardNotice, EngineClock } from './types';

export interface WorkspaceOptions {
  sync: BoardSync;
  initial: BoardInit;
  viewerId: string;
  clock?: EngineClock;
}

export class WorkspaceController {
  readonly engine: BoardEngine;
  readonly sync: BoardSync;
  readonly boardId: string;
  private readonly noticeListeners = new Set<(notice: BoardNotice) => void>();
  private readonly assignedListeners = new Set<(page: AssignedPage) => void>();
  private opened = false;

  constructor({ sync, initial, viewerId, clock }: WorkspaceOptions) {
    this.sync = sync;
    this.boardId = initial.id;
    this.engine = new BoardEngine({
      sync,
      initial,
      viewer: { id: viewerId, isTeacher: false },
      workspace: { owner: viewerId },
      onNotice: (notice) => this.noticeListeners.forEach((cb) => cb(notice)),
      onAssigned: (page) => this.assignedListeners.forEach((cb) => cb(page)),
      ...(clock ? { clock } : {}),
    });
    this.engine.bind();
  }

  /** Every notice the work raises; returns the removal. */
  onNotice(cb: (notice: BoardNotice) => void): () => void {
    this.noticeListeners.add(cb);
    return () => this.noticeListeners.delete(cb);
  }

  /** Every assigned page that was just opened; returns the removal. */
  onAssigned(cb: (page: AssignedPage) => void): () => void {
    this.assignedListeners.add(cb);
    return () => this.assignedListeners.delete(cb);
  }

  /**
   * The first time the work is shown in this class it skips past the blank first page to the
   * newest page the teacher assigned; later openings keep the page the student chose.
   */
  openFirstTime(): void {
    if (this.opened) return;
    this.opened = true;
    if (this.engine.getState().closed) return;
    const target = this.engine.newestAssignedAhead();
    if (target !== null) this.engine.goPage(target);
  }

  /**
   * Leaving the class: a stroke still under the pen is committed first so it reaches the queue
   * and the app's final drain sends it. Stopping the sync is the app's.
   */
  dispose(): void {
    this.engine.dispose();
    this.noticeListeners.clear();
    this.assignedListeners.clear();
  }
}
