// One open board: the sync's committed operations applied to pages, the viewer's own edits applied
// at once and taken back when refused, who may write, and the notices that explain it.

import { addOwnerOf, applyToPage, clearsAll, type PageChange } from '../apply';
import {
  HIGHLIGHT_PX,
  SIDES_DEFAULT,
  SIDES_MAX,
  SIDES_MIN,
  SIZE_PX,
  type Tool,
} from '../constants';
import { ObjectType, RejectReason, type Op } from '../generated/veltra/collab/v1/op_pb';
import { bounds, overlap, topAt } from '../geometry';
import { byZ, NO_PERM, type BObject, type PageState, type Perm } from '../model';
import { ops } from '../ops';
import { POLYGONS, polygonOf, SHAPE_TYPE, type PolygonShape, type Shape } from '../shapes';
import { createZKeyCounter, nextZKey } from '../zkey';
import type { BoardSync } from '../../sync/board-sync';
import type { OpDelivery, SyncState } from '../../sync/types';
import type { StrokeProgress } from '../generated/veltra/collab/v1/sync_pb';
import { ERASE_FLUSH_MS, ERASER_PX, eraseByCircle } from './erase';
import { OwnStroke } from './ink';
import { LiveStrokes } from './live';
import { LossGroups, PageClears, rejectEffect, type LossKind } from './losses';
import { applyOwn, type Revert } from './own-edits';
import { loadPageState } from './page-load';
import { canWriteNow, initialCanWrite, type WriteInputs } from './rules';
import { newUndo, onlyPage, push, redo, undo, type UndoItem, type UndoState } from './undo';
import type {
  BoardInit,
  BoardKind,
  BoardNotice,
  DrawLayer,
  EngineClock,
  EngineOptions,
  EngineState,
  NoticeTone,
  PageInfo,
  PageInit,
  PageLoad,
  Viewer,
} from './types';

export const NOTIFY_COALESCE_MS = 100;
export const REVOKE_TOLD_MS = 5_000;
export const PERM_ACTOR_MS = 3_000;
export const COMMITTED_KEPT = 256;

/** A writing gesture in progress (a stroke, an eraser drag), as the tools hand it to the engine. */
export interface WritingGesture {
  /** Ends it without committing; the key of the stroke it dropped, if any. */
  cancel(): string | null;
  /** Ends it, committing what was drawn. */
  commit(): void;
}

interface Slot {
  info: PageInit;
  page: PageState | null;
  load: PageLoad;
  /** Deliveries that arrived while the page was loading. */
  buffer: OpDelivery[];
}

interface Pending {
  pageId: string;
  revert: Revert;
}

/** One eraser drag on one page. */
interface EraseSession {
  pageId: string;
  /** Objects the server holds that the eraser removed here, not yet deleted there. */
  removed: Map<string, BObject>;
  /** Pieces made here, not yet sent. */
  fresh: Map<string, BObject>;
  /** The drag's undo items, in the order its operations went out. */
  items: UndoItem[];
  timer: unknown;
}

export type EraseResult = 'erased' | 'notYours' | 'none';

/** Object eraser tolerance, screen px. */
export const OBJECT_ERASER_PX = 8;

type DrawListener = (layer: DrawLayer, o?: BObject) => void;

const newId = (): string => crypto.randomUUID();

const browserClock: EngineClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function kindOf(options: EngineOptions): BoardKind {
  if (options.workspace) return 'workspace';
  return options.group === true ? 'group' : 'board';
}

/** Counters only: the screen may learn of them a little later. */
function countersOnly(prev: SyncState, next: SyncState): boolean {
  const keys = Object.keys(next) as (keyof SyncState)[];
  const counters = new Set<keyof SyncState>(['headSeq', 'lastSeq', 'pending', 'pendingInk']);
  return keys.every((key) => counters.has(key) || prev[key] === next[key]);
}

export class BoardEngine {
  readonly viewer: Viewer;
  private readonly sync: BoardSync;
  private readonly clock: EngineClock;
  private readonly kind: BoardKind;
  private readonly owner: string;
  private state: EngineState;
  private readonly listeners = new Set<(state: EngineState) => void>();
  private readonly drawListeners = new Set<DrawListener>();
  private readonly slots = new Map<string, Slot>();
  private readonly owners = new Map<string, string>();
  private readonly pending = new Map<string, Pending>();
  private readonly committed: string[] = [];
  private readonly clears = new PageClears();
  private readonly losses: LossGroups;
  private readonly zCounter = createZKeyCounter();
  private syncState: SyncState;
  private unsubscribe: (() => void) | null = null;
  private refreshTimer: unknown = null;
  private connected = false;
  private wasOnline = false;
  private offlineAt: number | null = null;
  private revokeToldAt = -Infinity;
  private revokedAt = -Infinity;
  private revokedOnce = false;
  private toldReadonly = false;
  private permActor: { uid: string; at: number } | null = null;
  private noticeSeq = 0;
  private gesture: WritingGesture | null = null;
  private stroke: OwnStroke | null = null;
  private erasing: EraseSession | null = null;
  /**
   * Objects this client sent and then deleted or cut away (an undo, the eraser) before their
   * echo arrived: their late AddObject echoes must not bring them back.
   */
  private readonly cutAway = new Set<string>();
  private readonly live = new LiveStrokes();
  private liveTimer: unknown = null;
  private undoState: UndoState = newUndo();
  private disposed = false;

  constructor(private readonly options: EngineOptions) {
    this.viewer = options.viewer;
    this.sync = options.sync;
    this.clock = options.clock ?? browserClock;
    this.kind = kindOf(options);
    this.owner = options.workspace?.owner ?? '';
    this.syncState = this.sync.getState();
    this.losses = new LossGroups(this.clock, (kind, count) => this.lossesTold(kind, count));
    this.createSlots(options.initial);
    this.state = this.initialState(options.initial);
  }

  // ---- construction

  private createSlots(initial: BoardInit): void {
    for (const info of initial.pages) {
      this.slots.set(info.id, { info: { ...info }, page: null, load: 'none', buffer: [] });
    }
    // Pages this sync saw change since it was created: an engine rebuilt on it misses none.
    for (const [id, seen] of this.sync.seenPages) {
      const info = this.slots.get(id)?.info ?? { id, idx: seen.idx, deleted: false };
      Object.assign(info, {
        idx: seen.idx,
        deleted: seen.deleted,
        assigned: seen.assigned,
        title: seen.title,
      });
      if (!this.slots.has(id)) this.slots.set(id, { info, page: null, load: 'none', buffer: [] });
    }
  }

  private initialState(initial: BoardInit): EngineState {
    const sync = this.syncState;
    const perm: Perm =
      initial.perm && initial.perm.version >= sync.perm.version ? initial.perm : sync.perm;
    const closed = initial.closed === true || sync.boardClosed;
    const live = (id: string | null | undefined): id is string =>
      !!id && this.slots.get(id)?.info.deleted === false;
    const syncPage = this.kind === 'board' && !closed && live(sync.currentPageId);
    const current = syncPage
      ? sync.currentPageId
      : live(initial.currentPageId)
        ? initial.currentPageId
        : (this.livePages()[0]?.id ?? '');
    const inputs = this.writeInputs({ perm, closed });
    return {
      rev: 0,
      boardId: initial.id,
      kind: this.kind,
      pages: this.livePages(),
      currentPageId: current,
      viewPageId: current,
      viewLoad: 'none',
      perm,
      canWrite: initialCanWrite(inputs),
      isTeacher: this.viewer.isTeacher,
      closed,
      owner: this.kind === 'workspace' && this.viewer.id === this.owner,
      leads: this.kind === 'workspace' ? this.viewer.id === this.owner : this.viewer.isTeacher,
      tool: 'pen',
      shape: 'rect',
      sides: SIDES_DEFAULT,
      dashed: false,
      color: 'black',
      hlColor: null,
      size: SIZE_PX.thin,
      canUndo: false,
      canRedo: false,
      writingUids: [],
      sync,
      options: this.kind === 'group' ? { ...sync.options, showAuthors: true } : sync.options,
    };
  }

  private writeInputs(over: Partial<WriteInputs> = {}): WriteInputs {
    return {
      kind: this.kind,
      viewer: this.viewer,
      owner: this.owner,
      perm: this.state?.perm ?? NO_PERM,
      closed: this.state?.closed ?? false,
      syncCanWrite: this.connected ? this.syncState.canWrite : null,
      groupEnded: this.syncState.groupEnded,
      ...over,
    };
  }

  private livePages(): PageInfo[] {
    return [...this.slots.values()]
      .filter((slot) => !slot.info.deleted)
      .sort((a, b) => a.info.idx - b.info.idx)
      .map(({ info }) => ({
        id: info.id,
        idx: info.idx,
        assigned: info.assigned ?? false,
        title: info.title ?? '',
        background: info.background ?? null,
      }));
  }

  // ---- life

  bind(): void {
    this.unsubscribe?.();
    this.unsubscribe = this.sync.subscribe((next) => this.reflect(next));
    this.sync.attach({
      onOp: (delivery) => this.onOp(delivery),
      onAck: (opId, seq, canonical) => this.onAck(opId, seq, canonical),
      onReject: (opId, reason, _n, op) => this.onReject(opId, reason, op),
      onPermChanged: (perm, canWrite, actor) => this.onPermChanged(perm, canWrite, actor),
      onEphemeral: (frame) => this.onLiveFrame(frame),
      onStrokeCancel: (id) => this.liveGone(id),
    });
    this.reflect(this.sync.getState());
    this.loadPage(this.state.viewPageId);
  }

  dispose(): void {
    if (this.disposed) return;
    this.commitStroke();
    this.endErase();
    this.disposed = true;
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.sync.attach({});
    if (this.refreshTimer !== null) this.clock.clearTimeout(this.refreshTimer);
    if (this.liveTimer !== null) this.clock.clearTimeout(this.liveTimer);
    this.losses.dispose();
    this.listeners.clear();
    this.drawListeners.clear();
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  // ---- observation

  getState(): EngineState {
    return this.state;
  }

  subscribe(cb: (state: EngineState) => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  subscribeDraw(cb: DrawListener): () => void {
    this.drawListeners.add(cb);
    return () => this.drawListeners.delete(cb);
  }

  /** The page's objects as this client holds them; null until loaded. */
  page(pageId: string = this.state.viewPageId): PageState | null {
    return this.slots.get(pageId)?.page ?? null;
  }

  ownerOf(id: string): string | undefined {
    return this.owners.get(id);
  }

  nameOf(uid: string): string {
    return this.options.nameOf?.(uid) ?? '';
  }

  staffLabel(uid: string): string {
    return this.options.staffLabel?.(uid) ?? '';
  }

  private patch(change: Partial<EngineState>): void {
    this.state = { ...this.state, ...change, rev: this.state.rev + 1 };
    for (const cb of [...this.listeners]) cb(this.state);
  }

  private draw(layer: DrawLayer, o?: BObject): void {
    for (const cb of [...this.drawListeners]) cb(layer, o);
  }

  private notify(key: string, vars: BoardNotice['vars'], tone: NoticeTone, long = false): void {
    this.noticeSeq += 1;
    this.options.onNotice?.({ key, vars, tone, long, seq: this.noticeSeq });
  }

  /** The "…By" wording with the actor's label when one is known, else the plain one. */
  private notifyBy(key: string, vars: BoardNotice['vars'], tone: NoticeTone, long = false): void {
    const name = this.actorLabel();
    if (name === '') this.notify(key, vars, tone, long);
    else this.notify(`${key}By`, { ...vars, name }, tone, long);
  }

  private actorLabel(): string {
    const actor = this.permActor;
    if (actor && this.clock.now() - actor.at <= PERM_ACTOR_MS) {
      const label = this.staffLabel(actor.uid);
      if (label !== '') return label;
    }
    return this.options.leadLabel ?? '';
  }

  // ---- the sync's state

  private reflect(next: SyncState): void {
    const prev = this.syncState;
    this.syncState = next;
    const online = next.status === 'online';
    if (online) this.connected = true;
    if (this.wasOnline && online !== (prev.status === 'online')) this.offlineAt = this.clock.now();
    if (online) this.wasOnline = true;
    if (prev.status === 'online' && online && countersOnly(prev, next)) {
      this.refreshSoon();
      return;
    }
    this.refreshNow(prev);
  }

  private refreshSoon(): void {
    if (this.refreshTimer !== null) return;
    this.refreshTimer = this.clock.setTimeout(() => {
      this.refreshTimer = null;
      this.patch({ sync: this.syncState });
    }, NOTIFY_COALESCE_MS);
  }

  private refreshNow(prev: SyncState): void {
    const next = this.syncState;
    const change: Partial<EngineState> = { sync: next };
    if (next.perm !== prev.perm) change.perm = next.perm;
    if (next.options !== prev.options) {
      change.options =
        this.kind === 'group' ? { ...next.options, showAuthors: true } : next.options;
    }
    const closed = this.state.closed || next.boardClosed;
    if (closed && !this.state.closed) {
      change.closed = true;
      this.live.clear();
      this.gesture?.commit();
      this.gesture = null;
    }
    const canWrite = canWriteNow(
      this.writeInputs({ closed, perm: change.perm ?? this.state.perm }),
    );
    if (canWrite !== null) change.canWrite = canWrite;
    if (canWrite === false && this.state.canWrite) this.cancelGesture();
    this.patch(change);
    this.followSyncPage(prev);
  }

  private followSyncPage(prev: SyncState): void {
    const target = this.syncState.currentPageId;
    if (this.kind === 'group' || this.kind === 'workspace') return;
    if (target === '' || target === prev.currentPageId || target === this.state.currentPageId)
      return;
    this.movePage(target, !this.connected || prev.status !== 'idle');
  }

  /** The class moved to another page; a student who may write is told where. */
  private movePage(pageId: string, announce: boolean): void {
    this.gesture?.commit();
    this.gesture = null;
    if (this.kind === 'board' && !this.state.leads) this.setUndo(onlyPage(this.undoState, pageId));
    this.patch({ currentPageId: pageId, viewPageId: pageId });
    this.live.clear();
    this.loadPage(pageId);
    if (announce && !this.state.leads && this.state.canWrite) {
      const n = this.state.pages.findIndex((p) => p.id === pageId) + 1;
      this.notify('bTeacherPage', { n }, 'info');
    }
  }

  // ---- pages

  private loadPage(pageId: string): void {
    const slot = this.slots.get(pageId);
    if (!slot || slot.load === 'loading' || slot.load === 'loaded') return;
    slot.load = 'loading';
    slot.buffer = [];
    if (pageId === this.state.viewPageId) this.patch({ viewLoad: 'loading' });
    loadPageState(this.sync, pageId).then(
      ({ page, owners }) => this.pageLoaded(slot, page, owners),
      () => this.pageFailed(slot),
    );
  }

  private pageLoaded(slot: Slot, page: PageState, owners: Map<string, string>): void {
    if (this.disposed) return;
    for (const [id, uid] of owners) this.owners.set(id, uid);
    slot.page = page;
    slot.load = 'loaded';
    const buffered = slot.buffer;
    slot.buffer = [];
    for (const delivery of buffered) this.applyDelivery(slot, delivery);
    // Own operations still waiting for the server are shown on top of what it holds.
    for (const op of this.sync.pendingOf(slot.info.id)) {
      if (!this.pending.has(op.opId))
        this.pending.set(op.opId, {
          pageId: slot.info.id,
          revert: applyOwn(page, op, this.viewer.id).revert,
        });
    }
    if (slot.info.id === this.state.viewPageId) {
      this.patch({ viewLoad: 'loaded' });
      this.draw('static');
    }
  }

  private pageFailed(slot: Slot): void {
    if (this.disposed) return;
    slot.load = 'failed';
    slot.buffer = [];
    if (slot.info.id === this.state.viewPageId) this.patch({ viewLoad: 'failed' });
  }

  /** Loads the viewed page again after a failure. */
  retryPage(): void {
    this.loadPage(this.state.viewPageId);
  }

  // ---- pages of the student's own work

  /** 1-based position of a live page in page order; 0 when it is not a live page. */
  pagePosition(pageId: string): number {
    return this.state.pages.findIndex((p) => p.id === pageId) + 1;
  }

  /** More than one page, an assigned page, or a loaded page with something on it. */
  hasContent(): boolean {
    const { pages } = this.state;
    if (pages.length > 1 || pages.some((p) => p.assigned)) return true;
    return pages.some((p) => (this.page(p.id)?.objects.size ?? 0) > 0);
  }

  /** The newest assigned page lying after the viewed one, or null. */
  newestAssignedAhead(): string | null {
    const { pages, viewPageId } = this.state;
    const from = pages.findIndex((p) => p.id === viewPageId);
    const ahead = pages.slice(from + 1).filter((p) => p.assigned);
    return ahead.at(-1)?.id ?? null;
  }

  /**
   * The owner of a workspace turns to one of its pages. The class is told with SetCurrentPage;
   * a workspace never follows the sync's page, so nothing needs taking back if it is refused.
   */
  goPage(pageId: string): boolean {
    if (this.kind !== 'workspace' || !this.state.leads || this.pagePosition(pageId) === 0)
      return false;
    if (pageId === this.state.viewPageId) return true;
    this.movePage(pageId, false);
    if (!this.state.closed) this.send(ops.setCurrentPage(pageId), () => false);
    return true;
  }

  /** A page the teacher just assigned to the owner's work opens at once. */
  private assignedArrived(op: Op): void {
    if (op.kind.case !== 'addPage' || !op.kind.value.assigned) return;
    const { pageId, title } = op.kind.value;
    if (this.kind !== 'workspace' || !this.state.owner || this.state.closed) return;
    this.commitStroke();
    this.goPage(pageId);
    this.options.onAssigned?.({ pageId, title });
  }

  // ---- the writing gate

  /** The page the viewer may write on now, or null. */
  writable(): string | null {
    const { canWrite, viewPageId, currentPageId, leads } = this.state;
    if (!canWrite || viewPageId === '') return null;
    if (this.kind === 'board' && !leads && viewPageId !== currentPageId) return null;
    if (this.slots.get(viewPageId)?.load !== 'loaded') return null;
    return viewPageId;
  }

  /** The viewer may change this object: leading, or it is the viewer's own. */
  mayTouch(id: string): boolean {
    return this.state.leads || this.owners.get(id) === this.viewer.id;
  }

  /** The student touched the shared board without leave to write: told once, and why. */
  tapReadonly(): void {
    if (this.kind !== 'board' || this.viewer.isTeacher || this.state.canWrite) return;
    if (this.toldReadonly) return;
    if (this.clock.now() - this.revokedAt < REVOKE_TOLD_MS) return;
    this.toldReadonly = true;
    if (this.state.closed) this.notify('bClosed', {}, 'info', true);
    else if (this.revokedOnce) this.notify('bRevoked', {}, 'info');
    else this.notify('bNotAllowed', {}, 'info');
  }

  /** The tools hand over the gesture they run, so that a withdrawal can stop it. */
  setGesture(gesture: WritingGesture | null): void {
    this.gesture = gesture;
  }

  private cancelGesture(): string | null {
    const dropped = this.gesture?.cancel() ?? null;
    this.gesture = null;
    this.endErase();
    return dropped;
  }

  // ---- own edits

  /** A fresh z key above everything on the page. */
  zKeyFor(pageId: string): string {
    return nextZKey(this.page(pageId), this.clock.now(), this.zCounter);
  }

  /** Adds an object on the writable page; its op id, or null when refused here. */
  addObject(o: BObject, baseSeq?: number): string | null {
    const pageId = this.writable();
    if (pageId === null) return null;
    const opId = this.added(pageId, o, baseSeq);
    if (opId !== null) this.record(pageId, [{ kind: 'add', obj: o }]);
    return opId;
  }

  private added(pageId: string, o: BObject, baseSeq?: number): string | null {
    this.owners.set(o.id, this.viewer.id);
    return this.edit(pageId, ops.addObject(pageId, o), baseSeq);
  }

  setProps(id: string, props: BObject['props']): string | null {
    const pageId = this.writable();
    const before = this.page(pageId ?? '')?.objects.get(id)?.props;
    if (pageId === null || !before || !this.mayTouch(id)) return null;
    const opId = this.edit(pageId, ops.setProps(pageId, id, props));
    if (opId !== null) this.record(pageId, [{ kind: 'props', id, before, after: props }]);
    return opId;
  }

  deleteObject(id: string): string | null {
    const pageId = this.writable();
    const obj = this.page(pageId ?? '')?.objects.get(id);
    if (pageId === null || !obj || !this.mayTouch(id)) return null;
    const opId = this.edit(pageId, ops.delete(pageId, id));
    if (opId !== null) this.record(pageId, [{ kind: 'del', obj }]);
    return opId;
  }

  // ---- undo

  private setUndo(next: UndoState): void {
    this.undoState = next;
    const canUndo = next.undo.length > 0;
    const canRedo = next.redo.length > 0;
    if (canUndo !== this.state.canUndo || canRedo !== this.state.canRedo) {
      this.patch({ canUndo, canRedo });
    }
  }

  /** One undo step per action: several items (the pieces of one stroke) form a batch. */
  private record(pageId: string, items: UndoItem[]): void {
    if (items.length === 0) return;
    const item: UndoItem = items.length === 1 && items[0] ? items[0] : { kind: 'batch', items };
    this.setUndo(push(this.undoState, { ...item, pageId }));
  }

  undoOnce(): void {
    this.commitStroke();
    this.endErase();
    this.applySteps(undo(this.undoState, (id) => this.page(id), newId));
  }

  redoOnce(): void {
    this.commitStroke();
    this.applySteps(redo(this.undoState, (id) => this.page(id), newId));
  }

  /** The step's operations, each applied and sent like any own edit (and taken back alone). */
  private applySteps(step: ReturnType<typeof undo>): void {
    this.setUndo(step.state);
    const pageId = step.entry?.pageId;
    if (pageId === undefined || !this.state.canWrite) return;
    for (const op of step.ops) {
      if (op.kind.case === 'addObject' && op.kind.value.object) {
        this.owners.set(op.kind.value.object.id, this.viewer.id);
      }
      this.edit(pageId, op);
    }
  }

  // ---- the eraser

  /**
   * Erases at a point: ink under the eraser is cut into what is left outside it; without ink
   * there, the topmost object is deleted whole. `unitsPerPx` converts the eraser's screen size.
   */
  eraseAt(x: number, y: number, unitsPerPx = 1): EraseResult {
    const pageId = this.writable();
    const page = pageId === null ? null : this.page(pageId);
    if (pageId === null || !page) return 'none';
    const session = this.eraseSession(pageId);
    let erased = false;
    let notYours = false;
    for (const o of [...page.objects.values()]) {
      const ink = o.type === ObjectType.STROKE || o.type === ObjectType.HIGHLIGHT;
      if (!ink || o.props.locked || o.props.points.length < 4) continue;
      const r = ERASER_PX * unitsPerPx + (o.props.size ?? 4) / 2;
      const pieces = eraseByCircle(o.props.points, x, y, r);
      if (pieces === null) continue;
      if (!this.mayTouch(o.id)) {
        notYours = true;
        continue;
      }
      this.cutLocally(session, page, o, pieces);
      erased = true;
    }
    if (erased) {
      this.draw('static');
      if (session.timer === null) {
        session.timer = this.clock.setTimeout(() => this.flushErase(), ERASE_FLUSH_MS);
      }
      return 'erased';
    }
    if (notYours) return 'notYours';
    return this.eraseWhole(session, page, x, y, unitsPerPx);
  }

  /** The eraser lifted: what is left goes out, and the whole drag is one undo step. */
  endErase(): void {
    const session = this.erasing;
    if (!session) return;
    this.flushErase();
    this.erasing = null;
    this.record(session.pageId, session.items);
  }

  private eraseSession(pageId: string): EraseSession {
    if (this.erasing?.pageId !== pageId) {
      this.endErase();
      this.erasing = { pageId, removed: new Map(), fresh: new Map(), items: [], timer: null };
    }
    return this.erasing;
  }

  private cutLocally(session: EraseSession, page: PageState, o: BObject, pieces: number[][]): void {
    page.objects.delete(o.id);
    if (!session.fresh.delete(o.id)) session.removed.set(o.id, o);
    const owner = this.owners.get(o.id) ?? this.viewer.id;
    for (const points of pieces) {
      const piece: BObject = { ...o, id: newId(), props: { ...o.props, points } };
      page.objects.set(piece.id, piece);
      session.fresh.set(piece.id, piece);
      this.owners.set(piece.id, owner);
    }
  }

  private eraseWhole(
    session: EraseSession,
    page: PageState,
    x: number,
    y: number,
    unitsPerPx: number,
  ): EraseResult {
    const id = topAt(page, x, y, OBJECT_ERASER_PX * unitsPerPx);
    const o = id === null ? undefined : page.objects.get(id);
    if (!o || o.props.locked) return 'none';
    if (!this.mayTouch(o.id)) return 'notYours';
    this.flushErase();
    if (this.edit(session.pageId, ops.delete(session.pageId, o.id)) !== null) {
      session.items.push({ kind: 'del', obj: o });
    }
    return 'erased';
  }

  /** Sends what the drag changed since the last batch: deletions, then the pieces left. */
  private flushErase(): void {
    const session = this.erasing;
    if (!session) return;
    if (session.timer !== null) this.clock.clearTimeout(session.timer);
    session.timer = null;
    const { pageId } = session;
    for (const [id, o] of session.removed) {
      const back: Revert = (page) => !page.objects.has(id) && !!page.objects.set(id, o);
      if (this.send(ops.delete(pageId, id), back) === null) continue;
      session.items.push({ kind: 'del', obj: o });
    }
    const page = this.page(pageId);
    for (const [id, piece] of session.fresh) {
      if (page?.objects.get(id) !== piece) continue;
      const away: Revert = (p) => p.objects.get(id) === piece && p.objects.delete(id);
      const owner = this.owners.get(id);
      const staffForStudent = this.state.leads && owner !== undefined && owner !== this.viewer.id;
      const op = ops.addObject(pageId, piece, staffForStudent ? owner : undefined);
      if (this.send(op, away) !== null) session.items.push({ kind: 'add', obj: piece });
    }
    session.removed.clear();
    session.fresh.clear();
  }

  // ---- the own stroke (pen, highlighter, shapes)

  /** The stroke being drawn, for the live layer. */
  ownStroke(): BObject | null {
    return this.stroke?.object ?? null;
  }

  /** Pen down; false when this page cannot be written now. */
  beginStroke(x: number, y: number, pressure = 1, hold = false): boolean {
    this.commitStroke();
    const pageId = this.writable();
    if (pageId === null) return false;
    if (this.syncState.queueFull) {
      this.notify('bFull', {}, 'warn');
      return false;
    }
    const { tool, shape, color, hlColor, size, sides, dashed } = this.state;
    const type =
      tool === 'highlight'
        ? ObjectType.HIGHLIGHT
        : tool === 'shape'
          ? SHAPE_TYPE[shape]
          : ObjectType.STROKE;
    this.stroke = new OwnStroke(
      {
        id: newId(),
        type,
        pageId,
        baseSeq: this.syncState.lastSeq,
        color: tool === 'highlight' ? (hlColor ?? color) : color,
        size: tool === 'highlight' ? HIGHLIGHT_PX : Math.max(1, Math.round(size * pressure)),
        dashed: tool === 'shape' && dashed,
        ...(type === ObjectType.POLYGON && (POLYGONS as readonly string[]).includes(shape)
          ? { polygon: (box) => polygonOf(shape as PolygonShape, box, sides) }
          : {}),
      },
      x,
      y,
      {
        clock: this.clock,
        sendProgress: (frame) => this.sync.sendProgress(frame),
        zKey: (id) => this.zKeyFor(id),
        newId,
      },
      hold,
    );
    this.gesture = {
      cancel: () => this.dropStroke(),
      commit: () => this.commitStroke(),
    };
    this.draw('live');
    return true;
  }

  moveStroke(x: number, y: number): void {
    if (this.stroke?.move(x, y)) this.draw('live');
  }

  /** Every coalesced sample of one pointer move: x, y, time, … */
  moveStrokeBatch(samples: readonly number[]): void {
    let moved = false;
    for (let i = 0; i + 1 < samples.length; i += 3) {
      moved = (this.stroke?.move(samples[i] ?? 0, samples[i + 1] ?? 0) ?? false) || moved;
    }
    if (moved) this.draw('live');
  }

  /** A held finger stroke may go out now. */
  releaseStroke(): void {
    this.stroke?.release();
  }

  endStroke(): void {
    this.commitStroke();
  }

  /** The stroke disappears without anything committed (a pinch began). */
  abortStroke(): void {
    const stroke = this.stroke;
    if (!stroke) return;
    stroke.stopTimer();
    this.stroke = null;
    this.gesture = null;
    this.draw('live');
  }

  /** Ends the stroke without keeping it; the key of the dropped stroke. */
  private dropStroke(): string | null {
    const stroke = this.stroke;
    if (!stroke) return null;
    stroke.finish();
    this.stroke = null;
    this.draw('live');
    return stroke.id;
  }

  /** `commitInk` and shapes: the stroke's objects are added as one undo step. */
  private commitStroke(): void {
    const stroke = this.stroke;
    if (!stroke) return;
    this.stroke = null;
    this.gesture = null;
    stroke.finish();
    const { pageId, baseSeq } = stroke.start;
    const objects = stroke.objects();
    const items: UndoItem[] = [];
    for (const o of objects) {
      if (this.slots.get(pageId)?.page && this.added(pageId, o, baseSeq) !== null) {
        items.push({ kind: 'add', obj: o });
      }
    }
    this.record(pageId, items);
    this.draw('live');
  }

  /** Applies an own operation to its loaded page at once, then sends it. */
  edit(pageId: string, op: Op, baseSeq?: number): string | null {
    const page = this.page(pageId);
    if (!page) return null;
    const { change, revert } = applyOwn(page, op, this.viewer.id);
    this.drawChange(pageId, change);
    return this.send(op, revert, baseSeq);
  }

  /** Sends an operation already applied here; a full queue takes it back at once. */
  send(op: Op, revert: Revert, baseSeq?: number): string | null {
    if (!this.syncState.queueFull) {
      try {
        const opId = this.sync.send(op, baseSeq);
        this.pending.set(opId, { pageId: op.pageId, revert });
        if (op.kind.case === 'delete') this.cutAway.add(op.kind.value.id);
        return opId;
      } catch {
        // Falls through: an operation that could not be queued is treated like a full queue.
      }
    }
    this.takeBack({ pageId: op.pageId, revert });
    this.notify('bFull', {}, 'warn');
    return null;
  }

  /** As `edit`, then waits for the server's answer (and withdraws it after `withinMs`). */
  async editAndWait(pageId: string, op: Op, withinMs?: number): Promise<number> {
    const opId = this.edit(pageId, op);
    if (opId === null) throw new Error('QUEUE_FULL');
    const timer: { handle: unknown } = { handle: null };
    const timeout = new Promise<'timeout'>((resolve) => {
      if (withinMs !== undefined)
        timer.handle = this.clock.setTimeout(() => resolve('timeout'), withinMs);
    });
    const outcome = await Promise.race([this.sync.whenSettled(opId), timeout]);
    if (timer.handle !== null) this.clock.clearTimeout(timer.handle);
    if (outcome === 'timeout') {
      const entry = this.pending.get(opId);
      if (this.sync.withdraw(opId) && entry) {
        this.pending.delete(opId);
        this.takeBack(entry);
      }
      throw new Error('ACK_TIMEOUT');
    }
    if (!outcome.ok) throw new Error(RejectReason[outcome.reason] ?? 'REJECTED');
    return outcome.seq;
  }

  private takeBack({ pageId, revert }: Pending): void {
    const page = this.page(pageId);
    if (page && revert(page) && pageId === this.state.viewPageId) this.draw('static');
  }

  // ---- the server's answers

  private onAck(opId: string, _seq: number, canonical: Op | null): void {
    const entry = this.pending.get(opId);
    this.pending.delete(opId);
    if (!entry || canonical?.kind.case !== 'addObject') return;
    const wire = canonical.kind.value.object;
    const o = wire ? this.page(entry.pageId)?.objects.get(wire.id) : undefined;
    if (!o || !wire || o.zKey === wire.zKey) return;
    o.zKey = wire.zKey;
    if (entry.pageId === this.state.viewPageId) this.draw('static');
  }

  private onReject(opId: string, reason: RejectReason, op: Op | null): void {
    const entry = this.pending.get(opId);
    this.pending.delete(opId);
    if (entry) this.takeBack(entry);
    const effect = rejectEffect(reason, op, this.kind);
    switch (effect.kind) {
      case 'notice':
        this.notify(effect.notice.key, {}, effect.notice.tone, effect.notice.long);
        break;
      case 'lost': {
        const loss =
          effect.loss === 'pageLost' && op
            ? this.clears.pageLostKind(op, this.offlineAt, this.clock.now())
            : effect.loss === 'pageLost'
              ? 'bPageLostOnline'
              : effect.loss;
        this.losses.count(loss, op);
        break;
      }
      case 'closed':
        if (!this.state.closed) {
          this.cancelGesture();
          this.patch({ closed: true, canWrite: false });
          this.notify('bClosed', {}, 'info', true);
        }
        break;
      case 'groupEnded':
        this.cancelGesture();
        this.patch({ canWrite: false });
        break;
      default:
        break;
    }
  }

  private lossesTold(kind: LossKind, count: number): void {
    if (this.disposed) return;
    if (kind !== 'bRevokedLost') {
      if (count > 0) this.notify(kind, { count }, 'warn', true);
      return;
    }
    const now = this.clock.now();
    if (now - this.revokeToldAt < REVOKE_TOLD_MS) return;
    this.revokeToldAt = now;
    if (count > 0) this.notifyBy('bRevokedLost', { count }, 'warn', true);
    else this.notifyBy('bRevoked', {}, 'info', true);
  }

  // ---- permissions

  private onPermChanged(perm: Perm, canWrite: boolean, actor: string): void {
    if (actor !== '') this.permActor = { uid: actor, at: this.clock.now() };
    this.toldReadonly = false;
    const closed = this.state.closed;
    if (this.kind !== 'board') {
      const inputs = this.writeInputs({ perm, syncCanWrite: canWrite });
      this.patch({ perm, canWrite: canWriteNow(inputs) ?? this.state.canWrite });
      return;
    }
    const was = this.state;
    const now = !closed && (this.viewer.isTeacher || canWrite);
    this.patch({ perm, canWrite: now });
    if (this.viewer.isTeacher) return;
    const me = this.viewer.id;
    const wasStage = was.perm.stage === me && me !== '';
    const isStage = perm.stage === me && me !== '';
    if (isStage && !wasStage) {
      this.notifyBy('bStageOn', {}, 'ok', true);
    } else if (wasStage && !isStage) {
      if (!now) this.stopWriting();
      this.notify('bStageOff', {}, 'info', true);
    } else if (now && !was.canWrite) {
      this.notifyBy('bGranted', {}, 'ok', true);
    } else if (!now && was.canWrite) {
      this.withdrawn();
    }
  }

  private stopWriting(): string | null {
    this.revokedAt = this.clock.now();
    this.revokedOnce = true;
    return this.cancelGesture();
  }

  /**
   * Writing was withdrawn: what was being drawn stops. With operations still waiting, their
   * refusals complete one grouped notice; otherwise the notice comes at once.
   */
  private withdrawn(): void {
    const dropped = this.stopWriting();
    if (this.syncState.pending > 0) {
      this.losses.add('bRevokedLost', dropped);
      return;
    }
    this.revokeToldAt = this.clock.now();
    if (dropped !== null) this.notifyBy('bRevokedLost', { count: 1 }, 'warn', true);
    else this.notifyBy('bRevoked', {}, 'info', true);
  }

  /** Someone changed who may write; the server's PermChanged tells whether this client may. */
  private permissionSet(op: Op, sender: string): void {
    if (op.kind.case !== 'setPermission') return;
    const value = op.kind.value;
    const prev = this.state.perm;
    const writers = [...value.writers];
    const perm: Perm = {
      ...prev,
      writers,
      auto: value.writersAuto,
      stage: writers.includes(prev.stage) ? prev.stage : '',
      version: prev.version + 1,
    };
    this.permActor = { uid: sender, at: this.clock.now() };
    this.patch({ perm });
  }

  // ---- committed operations

  private onOp(delivery: OpDelivery): void {
    const { op, seq, uid } = delivery;
    if (op.kind.case === 'clearPage') {
      this.clears.record(op.pageId, seq, this.syncState.status === 'online');
    }
    switch (op.kind.case) {
      case 'setCurrentPage':
        if (!delivery.own && this.kind === 'board') {
          const target = op.kind.value.pageId;
          if (target !== this.state.currentPageId) this.movePage(target, true);
        }
        return;
      case 'setPermission':
        this.permissionSet(op, uid);
        return;
      case 'addPage':
      case 'deletePage':
        this.pageListChanged(op);
        if (!delivery.own) this.assignedArrived(op);
        return;
      default:
        break;
    }
    const slot = this.slots.get(op.pageId);
    if (!slot) return;
    if (slot.load === 'loading') slot.buffer.push(delivery);
    else if (slot.load === 'loaded') this.applyDelivery(slot, delivery);
  }

  private pageListChanged(op: Op): void {
    const kind = op.kind;
    if (kind.case === 'addPage') {
      const { pageId, idx, assigned, title } = kind.value;
      const slot = this.slots.get(pageId);
      if (slot)
        Object.assign(slot.info, { deleted: false, ...(assigned ? { assigned, title } : {}) });
      else {
        this.slots.set(pageId, {
          info: { id: pageId, idx, deleted: false, assigned, title },
          page: null,
          load: 'none',
          buffer: [],
        });
      }
    } else if (kind.case === 'deletePage') {
      const slot = this.slots.get(kind.value.pageId);
      if (slot) slot.info.deleted = true;
    }
    this.patch({ pages: this.livePages() });
  }

  private applyDelivery(slot: Slot, delivery: OpDelivery): void {
    const page = slot.page;
    if (!page) return;
    const { op, seq, uid, own } = delivery;
    if (seq <= page.seq && !own) return;
    if (own && op.kind.case === 'delete') this.cutAway.delete(op.kind.value.id);
    // Transforms are relative: the own one is already on the page and must not land twice; a
    // piece erased since it was sent must not come back with its echo.
    const cutPiece =
      op.kind.case === 'addObject' && this.cutAway.has(op.kind.value.object?.id ?? '');
    if (own && (op.kind.case === 'transformObjects' || cutPiece)) {
      page.seq = Math.max(page.seq, seq);
      return;
    }
    const change = applyToPage(page, op, uid, seq);
    this.afterCommitted(slot, op, uid, change);
  }

  private afterCommitted(slot: Slot, op: Op, uid: string, change: PageChange): void {
    if (change.kind === 'add' && op.kind.case === 'addObject') {
      this.owners.set(change.id, addOwnerOf(op, uid));
      this.rememberCommitted(change.id);
      // The real object replaces the stroke drawn from live frames.
      if (this.live.remove(change.id)) this.liveChanged();
    }
    if (change.kind === 'delete') this.owners.delete(change.id);
    if (change.kind === 'clear') {
      this.clearTold(slot, op, uid, change.removed);
      for (const id of change.ids) this.owners.delete(id);
    }
    this.drawChange(slot.info.id, change);
  }

  // ---- others' strokes in progress

  /** Others' strokes in progress on the viewed page, for the live layer. */
  liveStrokes(): BObject[] {
    return this.live.objects();
  }

  private onLiveFrame(frame: StrokeProgress): void {
    if (frame.uid === this.viewer.id || this.isCommitted(frame.strokeId)) return;
    if (this.live.take(frame, this.state.viewPageId, this.clock.now())) this.liveChanged();
  }

  private liveGone(id: string): void {
    if (this.live.remove(id)) this.liveChanged();
  }

  /** Redraws the live layer, publishes who is writing when that set changed, re-arms the check. */
  private liveChanged(): void {
    const now = this.clock.now();
    this.live.sweep(now);
    const writing = this.live.writing(now);
    if (writing.join() !== this.state.writingUids.join()) this.patch({ writingUids: writing });
    this.draw('live');
    if (this.liveTimer !== null) this.clock.clearTimeout(this.liveTimer);
    this.liveTimer = null;
    const next = this.live.nextCheck(now);
    if (next !== null) {
      this.liveTimer = this.clock.setTimeout(() => {
        this.liveTimer = null;
        this.liveChanged();
      }, next - now);
    }
  }

  private rememberCommitted(id: string): void {
    this.committed.push(id);
    if (this.committed.length > COMMITTED_KEPT) this.committed.shift();
  }

  /** Whether a stroke id has arrived as a real object (its late live frames are ignored). */
  isCommitted(id: string): boolean {
    return this.committed.includes(id);
  }

  private clearTold(slot: Slot, op: Op, uid: string, removed: BObject[]): void {
    if (op.kind.case !== 'clearPage' || this.viewer.isTeacher || uid === this.viewer.id) return;
    const clear = op.kind.value;
    const name = this.staffLabel(uid);
    if (clearsAll(clear)) {
      if (this.kind !== 'board' || slot.info.id !== this.state.viewPageId) return;
      if (name !== '') this.notify('bPageClearedBy', { name }, 'info');
      else this.notify('bPageClearedT', {}, 'info');
      return;
    }
    const me = this.viewer.id;
    const mine =
      clear.authors.length > 0
        ? clear.authors.includes(me)
        : removed.some((o) => this.owners.get(o.id) === me);
    if (!mine) return;
    if (name !== '') this.notify('bClearedMineBy', { name }, 'warn', true);
    else this.notify('bClearedMine', {}, 'warn', true);
  }

  private drawChange(pageId: string, change: PageChange): void {
    if (pageId !== this.state.viewPageId || change.kind === 'none') return;
    if (change.kind !== 'add') {
      this.draw('static');
      return;
    }
    const page = this.page(pageId);
    const o = page?.objects.get(change.id);
    if (!page || !o) return;
    const box = bounds(o);
    const covered = [...page.objects.values()].some(
      (other) => other !== o && byZ(other, o) > 0 && overlap(bounds(other), box),
    );
    this.draw(covered ? 'region' : 'append', o);
  }

  // ---- tools (the input layer drives these)

  setTool(tool: Tool): void {
    this.commitStroke();
    this.patch({ tool });
  }

  setShape(shape: Shape): void {
    this.patch({ shape, tool: 'shape' });
  }

  /** Corners of the regular polygon, within what the shape tool draws. */
  setSides(sides: number): void {
    this.patch({ sides: Math.min(SIDES_MAX, Math.max(SIDES_MIN, Math.round(sides))) });
  }

  /** Shapes drawn from now on are dashed or solid. */
  setDashed(dashed: boolean): void {
    this.patch({ dashed });
  }

  setHighlightColor(hlColor: string | null): void {
    this.patch({ hlColor });
  }

  setColor(color: string): void {
    this.patch({ color });
  }

  setSize(size: number): void {
    this.patch({ size });
  }
}
