// The memory form of a board page: board units, presence as optional fields.
import { TEXT_LOCK_TTL_MS } from './constants';
import type { SubjectFamily } from './generated/veltra/collab/v1/op_pb';
import { ObjectType } from './generated/veltra/collab/v1/op_pb';

export { ObjectType };

/** A rectangle in board units. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface RunStyle {
  color: string;
  fontSize: number;
  bold: boolean;
  italic: boolean;
}

/** One run of a multi-style text box; `math` present and non-empty makes it a formula run. */
export interface BRun extends RunStyle {
  text: string;
  math?: string;
}

/** Object properties; canonical form keeps trace, dashed, bold and italic only when true. */
export interface BProps {
  color?: string;
  size?: number;
  box?: Rect;
  text?: string;
  fontSize?: number;
  assetId?: string;
  points: number[];
  rotation?: number;
  locked?: boolean;
  trace?: boolean;
  dashed?: boolean;
  brush?: number;
  ink?: Uint8Array;
  bold?: boolean;
  italic?: boolean;
  runs?: BRun[];
}

export interface BObject {
  id: string;
  type: ObjectType;
  groupId: string;
  zKey: string;
  props: BProps;
}

/** The class view of a page in wire form: top-left in tenths, zoom in thousandths. */
export interface PageView {
  x: number;
  y: number;
  zoom: number;
}

export interface PageState {
  objects: Map<string, BObject>;
  /** Object id → uid holding the soft text lock. */
  locks: Map<string, string>;
  /** Object id → local time (ms) the lock was applied. */
  lockAt: Map<string, number>;
  seq: number;
  /** Asset id of the locked background image of an assigned page; empty = none. */
  bg: string;
  view?: PageView;
  background?: string;
}

export function newPage(seq = 0): PageState {
  return { objects: new Map(), locks: new Map(), lockAt: new Map(), seq, bg: '' };
}

/** The lock holder while the lock is younger than its lifetime; a lock without a time is live. */
export function liveLock(page: PageState, id: string, now: number): string | null {
  const holder = page.locks.get(id);
  if (holder === undefined) return null;
  const at = page.lockAt.get(id);
  if (at !== undefined && now - at >= TEXT_LOCK_TTL_MS) return null;
  return holder;
}

// Plain string comparison in JavaScript is by UTF-16 code unit, the order every client and the
// server use for keys and ids.
function compareUnits(a: string, b: string): number {
  if (a === b) return 0;
  return a < b ? -1 : 1;
}

/** Z order: key, then id. */
export function byZ(a: BObject, b: BObject): number {
  return compareUnits(a.zKey, b.zKey) || compareUnits(a.id, b.id);
}

/** Every object, bottom first. */
export function ordered(page: PageState): BObject[] {
  return [...page.objects.values()].sort(byZ);
}

/** Kinds that store a rotation instead of rewriting their points. */
export function hasRotation(type: ObjectType): boolean {
  return (
    type === ObjectType.IMAGE ||
    type === ObjectType.RECT ||
    type === ObjectType.ELLIPSE ||
    type === ObjectType.TEXT
  );
}

/** Kinds that may be dashed. */
export function isShapeType(type: ObjectType): boolean {
  return (
    type === ObjectType.LINE ||
    type === ObjectType.ARROW ||
    type === ObjectType.RECT ||
    type === ObjectType.ELLIPSE ||
    type === ObjectType.POLYGON
  );
}

export interface Perm {
  /** Every student uid allowed to write, absent students included. */
  writers: string[];
  /** Later arrivals may write. */
  auto: boolean;
  /** Uid of the student at the board; empty = none. */
  stage: string;
  version: number;
  ownerUid?: string;
  showcase?: boolean;
  ownerLocked?: boolean;
}

export const NO_PERM: Readonly<Perm> = { writers: [], auto: false, stage: '', version: 0 };

export function studentCanWrite(perm: Perm, uid: string): boolean {
  return perm.writers.includes(uid) || (perm.stage !== '' && perm.stage === uid);
}

export type StudentMode = 'onboard' | 'readonly' | 'all' | 'granted';

/** onboard › readonly › all (class size known and at least every seat a writer) › granted. */
export function studentMode(perm: Perm, uid: string, classSize?: number | null): StudentMode {
  if (perm.stage !== '' && perm.stage === uid) return 'onboard';
  if (!studentCanWrite(perm, uid)) return 'readonly';
  const size = classSize ?? 0;
  if (size > 0 && new Set(perm.writers).size >= size) return 'all';
  return 'granted';
}

/** Granted and all show as readonly while the connection cannot really write. */
export function shownStudentMode({
  canWrite,
  studentMode: mode,
}: {
  canWrite: boolean;
  studentMode: StudentMode;
}): StudentMode {
  return (mode === 'granted' || mode === 'all') && !canWrite ? 'readonly' : mode;
}

/** Display options of a board; `mathFamily` null = the class's subject. */
export interface BoardOptions {
  showAuthors: boolean;
  spotlightSound: boolean;
  readAloud: boolean;
  mathFamily: SubjectFamily | null;
}

export const DEFAULT_OPTIONS: Readonly<BoardOptions> = {
  showAuthors: false,
  spotlightSound: true,
  readAloud: true,
  mathFamily: null,
};

/** The student work currently shown to the class. */
export interface ShowcaseInfo {
  workspaceId: string;
  pageId: string;
  ownerUid: string;
  showName: string;
  ownerLocked: boolean;
  byUid: string;
}

/** What the class board's stage shows: a screen share when `shareId` is set, else the board. */
export interface StageRef {
  boardId: string;
  shareId?: string;
}

/** The document window shown on the stage: fractions 0…1 of the board frame. */
export interface StageFrameInfo {
  x: number;
  y: number;
  w: number;
  h: number;
  max: boolean;
}
