// The sync's observable state, what it delivers, and what the app and the engine hand it.

import type { BoardOptions, Perm, ShowcaseInfo } from '../board/model';
import type {
  Op,
  PageBackground,
  PlaybackState,
  RejectReason,
} from '../board/generated/veltra/collab/v1/op_pb';
import type {
  Laser,
  Pointer,
  Spotlight,
  StrokeProgress,
  TextDraft,
  ViewProgress,
} from '../board/generated/veltra/collab/v1/sync_pb';
import type { QueueStore } from '../queue/store';
import type { SyncEnv } from './env';

export type SyncStatus = 'idle' | 'connecting' | 'online' | 'offline' | 'closed';

export type { BoardOptions, ShowcaseInfo } from '../board/model';

/** Fractions 0…1 of the board frame. */
export interface StageFrameInfo {
  x: number;
  y: number;
  w: number;
  h: number;
  max: boolean;
}

export interface StageInfo {
  /** Empty = the shared board. */
  boardId: string;
  shareId: string;
  shareUid: string;
  byUid: string;
  seq: number;
  /** null = the full frame. */
  frame: StageFrameInfo | null;
}

export interface PlaybackView {
  state: PlaybackState;
  positionMs: number;
  /** Server time of the command. */
  atMs: number;
  seq: number;
}

export interface PlaybackHealthInfo {
  boardId: string;
  ok: boolean;
  reason: string;
}

export interface SyncState {
  status: SyncStatus;
  /** The fatal close that stopped the sync, else null. */
  closed: { code: number; reason: string } | null;
  /** Latest seq known to exist. */
  headSeq: number;
  /** Latest seq applied, contiguous. */
  lastSeq: number;
  perm: Perm;
  canWrite: boolean;
  isTeacher: boolean;
  currentPageId: string;
  boardClosed: boolean;
  /** Operations awaiting Ack/Reject, unsent ones included. */
  pending: number;
  pendingInk: number;
  /** Operations left in the current flush. */
  flushing: number;
  flushFrom: number | null;
  /** Length of the outage before this flush; Infinity for a queue restored at start or adopted. */
  flushAfterMs: number;
  flushingInk: number;
  /** Strokes of the current flush acknowledged by the server. */
  flushedInk: number;
  offlineSince: number | null;
  queueFull: boolean;
  hidden: boolean;
  viewLocked: boolean;
  options: BoardOptions;
  showcase: ShowcaseInfo | null;
  /** null = the shared board itself. */
  stage: StageInfo | null;
  /** The stage came from the sync server, so its seq is real. */
  stageLive: boolean;
  tabsSeq: number;
  groupId: string;
  groupEnded: boolean;
  /** Media tab board id → its playback. */
  playbacks: Readonly<Record<string, PlaybackView>>;
  /** Server clock − local clock, measured at the greeting. */
  serverOffsetMs: number;
  /** Sender uid → the last health of its media player (staff only). */
  playbackHealth: Readonly<Record<string, PlaybackHealthInfo>>;
}

export interface OpDelivery {
  seq: number;
  op: Op;
  /** Sender. */
  uid: string;
  /** The server marked it as a late flush. */
  late: boolean;
  /** The op id is one of this client's: remembered or still pending. */
  own: boolean;
}

export type OpOutcome =
  { ok: true; seq: number; canonical: Op | null } | { ok: false; reason: RejectReason };

export interface PageLinkInfo {
  boardId: string;
  pageId: string;
  sourceIdx: number;
  /** Thumbnail of the source page, known from the board query only. */
  thumb?: string;
}

/** Page facts learned from operations, so that an engine rebuilt later misses nothing. */
export interface SeenPage {
  idx: number;
  deleted: boolean;
  assigned: boolean;
  title: string;
  backgroundAssetId: string;
  background: PageBackground | null;
  broadcastId: string;
  dueAtMs: number | null;
  /** null = no report, or the report was withdrawn. */
  workDoneAtMs: number | null;
  workDoneLate: boolean;
  withdrawn: boolean;
  sourceIdx: number;
  link: PageLinkInfo | null;
  shareId: string;
}

/** The starting point from the board query. */
export interface SyncInitial {
  perm?: Perm;
  currentPageId?: string;
  closed?: boolean;
  isTeacher?: boolean;
  /** Only operations after it are fetched; absent = from 0. */
  headSeq?: number;
  hidden?: boolean;
  viewLocked?: boolean;
  options?: Partial<BoardOptions>;
  showcase?: ShowcaseInfo | null;
  stage?: StageInfo | null;
}

export interface SyncOptions extends Partial<SyncEnv> {
  boardId: string;
  url: string;
  protocols: () => string[] | Promise<string[]>;
  /** Bytes of a GetOpsResponse. */
  fetchOps: (since: number, limit: number, pageId?: string) => Promise<Uint8Array>;
  /** Bytes of a PageSnapshot. */
  fetchSnapshot: (pageId: string) => Promise<Uint8Array>;
  initial?: SyncInitial;
  /** Child boards only: the shared board's last applied seq. */
  stageBaseSeq?: () => number;
  /** Default: in memory. */
  queue?: QueueStore;
  /** Only flush the queue of a group board the student has left. */
  flushOnly?: boolean;
}

export interface SyncHandlers {
  onOp(delivery: OpDelivery): void;
  onAck(opId: string, seq: number, canonical: Op | null): void;
  onReject(opId: string, reason: RejectReason, n: number, op: Op | null): void;
  onEphemeral(frame: StrokeProgress): void;
  onViewProgress(frame: ViewProgress): void;
  onLaser(frame: Laser): void;
  onSpotlight(frame: Spotlight): void;
  onPointer(frame: Pointer): void;
  onTextDraft(frame: TextDraft): void;
  onStrokeCancel(strokeId: string): void;
  onPermChanged(perm: Perm, canWrite: boolean, actor: string): void;
  onRtt(ms: number): void;
  onReady(first: boolean): void;
  onClosed(code: number, reason: string): void;
}
