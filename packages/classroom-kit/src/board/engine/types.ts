// What a board engine is given, what it publishes, and the notices it raises.

import type { Background, Tool } from '../constants';
import type { BoardOptions, Perm } from '../model';
import type { Shape } from '../shapes';
import type { BoardSync } from '../../sync/board-sync';
import type { PageLinkInfo, SyncState } from '../../sync/types';

/** One page as the board query lists it. */
export interface PageInit {
  id: string;
  idx: number;
  deleted: boolean;
  thumbnailUrl?: string | null;
  assigned?: boolean;
  title?: string;
  backgroundUrl?: string | null;
  background?: Background | null;
  broadcastId?: string;
  dueAtMs?: number | null;
  doneAtMs?: number | null;
  doneLate?: boolean;
  withdrawn?: boolean;
  sourceIdx?: number;
  link?: PageLinkInfo | null;
  shareId?: string;
}

/** The starting point of an engine, from the board query. */
export interface BoardInit {
  id: string;
  pages: PageInit[];
  /** Server clock (ms) when the query answered. */
  serverNow?: number | null;
  currentPageId?: string | null;
  perm?: Perm | null;
  closed?: boolean;
}

/** A page assigned by the teacher, as the work view announces it. */
export interface AssignedPage {
  pageId: string;
  title: string;
}

export type BoardKind = 'board' | 'workspace' | 'group';

export type NoticeTone = 'ok' | 'info' | 'warn';

/** A message for the student; the screen translates `key` in the room string table. */
export interface BoardNotice {
  key: string;
  vars: Record<string, string | number>;
  tone: NoticeTone;
  long: boolean;
  seq: number;
}

/** What a draw listener must repaint. */
export type DrawLayer = 'static' | 'live' | 'append' | 'region' | 'view';

export interface Viewer {
  id: string;
  isTeacher: boolean;
}

/** The live pages in page order. */
export interface PageInfo {
  id: string;
  idx: number;
  assigned: boolean;
  title: string;
  background: Background | null;
}

export type PageLoad = 'none' | 'loading' | 'loaded' | 'failed';

export interface EngineClock {
  /** Wall clock, Unix ms. */
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface EngineOptions {
  sync: BoardSync;
  viewer: Viewer;
  initial: BoardInit;
  /** A student's own work; absent = the shared board (or a group board with `group`). */
  workspace?: { owner: string };
  group?: boolean;
  nameOf?: (uid: string) => string;
  /** How a staff member is called in notices, e.g. "Cô Lan". */
  staffLabel?: (uid: string) => string;
  /** The lead teacher's label, for notices whose actor is unknown. */
  leadLabel?: string;
  staffIds?: readonly string[];
  onNotice?: (notice: BoardNotice) => void;
  /** Workspace: a page the teacher just assigned has been opened. */
  onAssigned?: (page: AssignedPage) => void;
  clock?: EngineClock;
}

export interface EngineState {
  rev: number;
  boardId: string;
  kind: BoardKind;
  pages: PageInfo[];
  /** The page the teacher is teaching. */
  currentPageId: string;
  /** The page shown here. */
  viewPageId: string;
  viewLoad: PageLoad;
  perm: Perm;
  canWrite: boolean;
  isTeacher: boolean;
  closed: boolean;
  owner: boolean;
  leads: boolean;
  tool: Tool;
  shape: Shape;
  sides: number;
  /** Shapes are drawn dashed. */
  dashed: boolean;
  color: string;
  /** The highlighter's own colour; null = the pen's. */
  hlColor: string | null;
  size: number;
  canUndo: boolean;
  canRedo: boolean;
  writingUids: string[];
  sync: SyncState;
  options: BoardOptions;
}
