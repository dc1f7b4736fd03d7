// One board kept in step with the server over one socket: the sync's status, the greeting,
// delivery of committed operations and the client's own operations.

import { create, fromBinary, toBinary, type MessageInitShape } from '@bufbuild/protobuf';

import {
  OpSchema,
  RejectReason,
  SubjectFamily,
  type Op,
} from '../board/generated/veltra/collab/v1/op_pb';
import {
  GetOpsResponseSchema,
  PageSnapshotSchema,
  type GetOpsResponse,
  type PageSnapshot,
} from '../board/generated/veltra/collab/v1/collab_pb';
import {
  ClientFrameSchema,
  PlaybackHealthSchema,
  ServerFrameSchema,
  type Ack,
  type Heartbeat,
  type HelloOk,
  type PermChanged,
  type PlaybackHealth,
  type Reject,
  type ServerFrame,
} from '../board/generated/veltra/collab/v1/sync_pb';
import { MemoryQueue } from '../queue/memory';
import { ADOPT_AGAIN_MS, FAMILY_GUARD_MS, PROBE_MS, PROTO_VERSION } from './constants';
import { Connection } from './connection';
import { envWith, TimerSlot, type SyncEnv } from './env';
import { FlushTracker } from './flush';
import { foldDelivery, seenPageAfter, seenPageId, setsMathFamily, UNSEEN_PAGE } from './fold';
import { greetingPatch, initialState, rightsChanged } from './greeting';
import { inkKey, newOpId, permOf } from './helpers';
import { Ordering, type Committed } from './ordering';
import { Outgoing } from './outgoing';
import { OutageClock } from './outage';
import { HealthPacer, RateLimiter } from './pacing';
import { StateCell } from './state';
import type {
  OpDelivery,
  OpOutcome,
  SeenPage,
  SyncHandlers,
  SyncOptions,
  SyncState,
} from './types';
import { Watchdog } from './watchdog';

type ClientKind = MessageInitShape<typeof ClientFrameSchema>['kind'];

interface Outbound {
  op: Op;
  /** Not pending, not stored: sent once while online. */
  ephemeral: boolean;
}

export class BoardSync {
  readonly boardId: string;
  /** Page facts learned from operations since this sync was created. */
  readonly seenPages = new Map<string, SeenPage>();

  private readonly env: SyncEnv;
  private readonly cell: StateCell<SyncState>;
  private handlers: Partial<SyncHandlers> = {};
  private readonly listeners = new Set<(delivery: OpDelivery) => void>();
  private readonly outgoing: Outgoing;
  private readonly ordering: Ordering;
  private readonly limiter: RateLimiter<Outbound>;
  private readonly health: HealthPacer<PlaybackHealth>;
  private readonly watchdog: Watchdog;
  private readonly outage = new OutageClock();
  private readonly adoption: TimerSlot;

  private readonly connection: Connection;
  private greeted = false;
  private released = false;
  private readyOnce = false;
  private loading: Promise<void> | null = null;
  /** Write time of the oldest restored operation while a restored queue waits to be flushed. */
  private restored: { since: number | null } | null = null;
  private familyAt = -Infinity;
  private inkLostAtEnd = false;
  private readonly flush = new FlushTracker();

  constructor(private readonly options: SyncOptions) {
    this.boardId = options.boardId;
    this.env = envWith(options);
    const { clock, timers } = this.env;
    const monotonic = () => clock.monotonic();
    this.cell = new StateCell(initialState(options.initial));
    this.outgoing = new Outgoing(options.queue ?? new MemoryQueue());
    this.ordering = new Ordering(
      {
        lastSeq: () => this.state.lastSeq,
        raiseHead: (seq) => this.raiseHead(seq),
        apply: (committed) => this.deliver(committed),
        loadOps: (since, limit) => this.loadOps(since, limit),
        alive: () => this.connection.running,
        connected: () => this.greeted,
      },
      timers,
    );
    this.limiter = new RateLimiter<Outbound>(
      monotonic,
      timers,
      (item) => this.emitOp(item),
      (item) => item.ephemeral || this.outgoing.has(item.op.opId),
    );
    this.health = new HealthPacer(monotonic, timers, (frame) =>
      this.sendLive({ case: 'playbackHealth', value: frame }),
    );
    this.watchdog = new Watchdog(clock, timers, {
      ping: () => this.sendFrame({ case: 'ping', value: {} }),
      pending: () => this.outgoing.count,
      dead: (quiet) => this.dead(quiet),
    });
    this.adoption = new TimerSlot(timers);
    this.connection = new Connection(this.env, options.url, {
      beforeDial: () => (this.loading ??= this.loadQueue()),
      protocols: () => options.protocols(),
      opened: () => this.opened(),
      received: (data) => this.received(data),
      forgotten: () => this.forgotten(),
      lost: (at) => this.lost(at),
      refused: (code, reason) => this.refused(code, reason),
    });
  }

  // ---- observation

  getState(): SyncState {
    return this.cell.get();
  }

  subscribe(subscriber: (state: SyncState) => void): () => void {
    return this.cell.subscribe(subscriber);
  }

  /** Handlers are merged over the earlier ones. */
  attach(handlers: Partial<SyncHandlers>): void {
    this.handlers = { ...this.handlers, ...handlers };
  }

  /** An extra observer of every delivered operation, in seq order. */
  listen(listener: (delivery: OpDelivery) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private get state(): SyncState {
    return this.cell.get();
  }

  private patch(change: Partial<SyncState>): void {
    this.cell.patch(change);
  }

  // ---- lifecycle

  start(): void {
    if (this.connection.running) return;
    if (this.released) {
      this.released = false;
      this.outgoing.renew();
    }
    this.patch({ status: 'connecting', closed: null });
    this.connection.start();
  }

  /** Stops for good until `start`; pending operations stay in memory and in the store. */
  stop(): void {
    this.connection.stop();
    this.stopTimers();
    if (!this.released) {
      this.released = true;
      this.outgoing.release();
    }
    this.patch({ status: 'closed' });
  }

  retryNow(): void {
    if (this.state.status === 'online') return;
    if (this.connection.restartable) this.start();
    else if (this.connection.running) this.connection.retryNow();
  }

  /** The socket opened: the watchdog starts and the greeting says where this device stands. */
  private opened(): void {
    this.watchdog.opened();
    const now = this.env.clock.now();
    this.sendFrame({
      case: 'hello',
      value: {
        protoVersion: PROTO_VERSION,
        boardId: this.boardId,
        lastSeq: BigInt(this.state.lastSeq),
        reopen: this.readyOnce,
        pendingOps: this.outgoing.count,
        offlineMs: this.outage.offlineMs(now, this.restored?.since ?? null),
        clientMs: BigInt(Math.round(now)),
        flushOnly: this.options.flushOnly ?? false,
      },
    });
  }

  /** Whatever belonged to the socket ends; what waited to be sent waits for the next greeting. */
  private forgotten(): void {
    this.greeted = false;
    this.limiter.discard();
    this.watchdog.stop();
  }

  /** The connection is gone but the sync goes on: offline until the next greeting. */
  private lost(at: number): void {
    this.outage.markOffline(this.env.clock.now(), at);
    this.patch({
      status: this.connection.running ? 'offline' : 'closed',
      offlineSince: this.outage.offlineSince,
    });
  }

  private refused(code: number, reason: string): void {
    this.stopTimers();
    this.patch({ status: 'closed', closed: { code, reason } });
    this.handlers.onClosed?.(code, reason);
  }

  /** The network most likely went away shortly after the last frame, not when this noticed. */
  private dead(quietMs: number): void {
    this.connection.abandon(this.env.clock.now() - Math.max(0, quietMs - PROBE_MS));
  }

  private stopTimers(): void {
    this.adoption.clear();
    this.ordering.stop();
    this.health.stop();
  }

  // ---- the queue

  private async loadQueue(): Promise<void> {
    const restored = await this.outgoing.load();
    this.publishCounts();
    void this.measureQueue();
    if (restored.ops === 0) return;
    this.restored = { since: restored.since };
    const now = this.env.clock.now();
    this.patch(this.flush.begin(restored.ops, this.outgoing.ink, now, Infinity));
  }

  private async measureQueue(): Promise<void> {
    const full = await this.outgoing.full();
    if (full !== null) this.patch({ queueFull: full });
  }

  private async unstore(opId: string): Promise<void> {
    const removed = await this.outgoing.unstore(opId);
    if (removed && this.state.queueFull) await this.measureQueue();
  }

  private publishCounts(): void {
    this.patch({ pending: this.outgoing.count, pendingInk: this.outgoing.ink });
  }

  // ---- greeting

  private async greet(ok: HelloOk): Promise<void> {
    const generation = this.connection.generation;
    this.greeted = true;
    this.connection.greeted();
    this.watchdog.greeted();
    const still = () => this.greeted && this.connection.generation === generation;
    let adopted: Op[] = [];
    if (!this.options.flushOnly) {
      this.takeGreeting(ok);
      if (this.state.headSeq > this.state.lastSeq) await this.ordering.fill();
      if (!still()) return;
      adopted = await this.outgoing.adopt();
      if (!still()) return;
    }
    this.flushAll(adopted.length > 0);
    if (this.options.flushOnly) {
      this.stopWhenFlushed();
      return;
    }
    const first = !this.readyOnce;
    this.readyOnce = true;
    if (first) this.adoption.arm(ADOPT_AGAIN_MS, () => void this.adoptLate());
    this.handlers.onReady?.(first);
  }

  private takeGreeting(ok: HelloOk): void {
    const prev = this.state;
    const next = greetingPatch(ok, prev, this.env.clock.now());
    if (this.readyOnce && rightsChanged(prev, next)) {
      this.handlers.onPermChanged?.(next.perm ?? prev.perm, ok.canWrite, '');
    }
    this.patch(next);
  }

  /** Online: every pending operation goes out in `client_seq` order through the rate limiter. */
  private flushAll(adopted: boolean): void {
    const now = this.env.clock.now();
    const outageMs = this.outage.online(now);
    const ops = this.outgoing.ordered();
    const afterMs = this.restored || adopted ? Infinity : outageMs;
    this.patch({
      status: 'online',
      offlineSince: null,
      pending: this.outgoing.count,
      pendingInk: this.outgoing.ink,
      ...this.flush.begin(ops.length, this.outgoing.ink, now, afterMs),
    });
    this.restored = null;
    for (const op of ops) this.limiter.submit({ op, ephemeral: false });
  }

  /** A session that crashed just before start-up has expired by now: its operations join in. */
  private async adoptLate(): Promise<void> {
    const adopted = await this.outgoing.adopt();
    if (adopted.length === 0 || !this.connection.running) return;
    this.publishCounts();
    if (!this.greeted || this.state.status !== 'online') return;
    this.patch(this.flush.grow(this.state, adopted, this.env.clock.now()));
    for (const op of adopted) this.limiter.submit({ op, ephemeral: false });
  }

  private stopWhenFlushed(): void {
    if (this.options.flushOnly && this.greeted && this.outgoing.count === 0) this.stop();
  }

  // ---- incoming

  private received(data: unknown): void {
    this.watchdog.heard();
    const frame = decodeFrame(data);
    if (frame) this.dispatch(frame.kind);
  }

  private dispatch(kind: ServerFrame['kind']): void {
    const h = this.handlers;
    switch (kind.case) {
      case 'helloOk':
        return void this.greet(kind.value);
      case 'ack':
        return this.acked(kind.value);
      case 'reject':
        return this.rejected(kind.value);
      case 'opBroadcast': {
        const { seq, op, uid, late } = kind.value;
        return this.ordering.receive({ seq: Number(seq), op: op ?? create(OpSchema), uid, late });
      }
      case 'heartbeat':
        return this.heartbeat(kind.value);
      case 'permChanged':
        return this.permChanged(kind.value);
      case 'pong': {
        const rtt = this.watchdog.pong();
        return void (rtt !== null && h.onRtt?.(rtt));
      }
      case 'playbackHealth':
        return this.healthOf(kind.value);
      case 'strokeProgress':
        return h.onEphemeral?.(kind.value);
      case 'strokeCancel':
        return h.onStrokeCancel?.(kind.value.strokeId);
      case 'viewProgress':
        return h.onViewProgress?.(kind.value);
      case 'laser':
        return h.onLaser?.(kind.value);
      case 'spotlight':
        return h.onSpotlight?.(kind.value);
      case 'pointer':
        return h.onPointer?.(kind.value);
      case 'textDraft':
        return h.onTextDraft?.(kind.value);
      default:
        // Close is followed by the socket's own close event; unknown kinds are ignored.
        return;
    }
  }

  private raiseHead(seq: number): void {
    if (seq > this.state.headSeq) this.patch({ headSeq: seq });
  }

  private deliver(committed: Committed): void {
    const delivery: OpDelivery = { ...committed, own: this.outgoing.isOwn(committed.op.opId) };
    this.patch(foldDelivery(this.state, delivery, this.env.clock.now()));
    if (setsMathFamily(delivery.op)) this.noteMathFamily();
    const pageId = seenPageId(delivery.op);
    if (pageId !== null) {
      const prev = this.seenPages.get(pageId) ?? UNSEEN_PAGE;
      this.seenPages.set(pageId, seenPageAfter(prev, delivery.op));
    }
    this.handlers.onOp?.(delivery);
    for (const listener of [...this.listeners]) listener(delivery);
  }

  private heartbeat(beat: Heartbeat): void {
    this.raiseHead(Number(beat.headSeq));
    // The lesson's family as the teacher set it; 0 is the class's own subject again.
    const family = beat.mathFamily === SubjectFamily.UNSPECIFIED ? null : beat.mathFamily;
    const guarded = this.env.clock.monotonic() - this.familyAt < FAMILY_GUARD_MS;
    if (!guarded && family !== this.state.options.mathFamily) {
      this.patch({ options: { ...this.state.options, mathFamily: family } });
    }
    if (Number(beat.headSeq) > this.state.lastSeq) this.ordering.catchUpSoon();
  }

  private permChanged(change: PermChanged): void {
    const perm = permOf(change.perm, this.state.perm);
    this.handlers.onPermChanged?.(perm, change.canWrite, change.perm?.actorUid ?? '');
    const group = this.state.groupId === '' ? {} : { groupEnded: change.groupEnded };
    this.patch({ perm, canWrite: change.canWrite, ...group });
  }

  private healthOf(frame: PlaybackHealth): void {
    const { boardId, ok, reason, uid } = frame;
    this.patch({
      playbackHealth: { ...this.state.playbackHealth, [uid]: { boardId, ok, reason } },
    });
  }

  // ---- settling

  private acked(ack: Ack): void {
    const canonical = ack.canonical ?? null;
    const seq = Number(ack.seq);
    this.settle(ack.opId, { ok: true, seq, canonical }, () =>
      this.handlers.onAck?.(ack.opId, seq, canonical),
    );
  }

  private rejected(reject: Reject): void {
    const { opId, reason, n } = reject;
    this.settle(opId, { ok: false, reason }, (op) => {
      // Strokes refused because the lesson ended are lost for good: the room says so.
      if (reason === RejectReason.BOARD_CLOSED && op && inkKey(op) !== null) {
        this.inkLostAtEnd = true;
      }
      this.handlers.onReject?.(opId, reason, n, op);
    });
  }

  /** Takes the operation out of pending and the store once; a repeated answer changes nothing. */
  private settle(opId: string, outcome: OpOutcome, tell: (op: Op | null) => void): void {
    const settled = this.outgoing.settle(opId, outcome);
    if (!settled) return;
    const { op, stored } = settled;
    this.watchdog.settled(this.outgoing.count > 0);
    if (stored) void this.unstore(opId);
    this.leaveFlush(op, outcome.ok);
    tell(op);
    this.stopWhenFlushed();
  }

  /** Counters after a pending operation left. */
  private leaveFlush(op: Op | null, acknowledged: boolean): void {
    this.patch({
      pending: this.outgoing.count,
      pendingInk: this.outgoing.ink,
      ...(op ? this.flush.left(this.state, op, acknowledged) : {}),
    });
  }

  // ---- outgoing

  /** Queues the operation and sends it when allowed; never throws. Returns its `op_id`. */
  send(op: Op, baseSeq?: number): string {
    const filled = this.filled(op, baseSeq);
    this.outgoing.add(filled);
    this.publishCounts();
    if (this.outgoing.loaded) void this.persist(filled);
    if (this.isOnline()) this.limiter.submit({ op: filled, ephemeral: false });
    return filled.opId;
  }

  /** Sent once while online, never stored nor counted as pending; null when offline. */
  sendEphemeral(op: Op): string | null {
    if (!this.isOnline()) return null;
    const filled = this.filled(op);
    this.outgoing.addEphemeral(filled.opId);
    this.limiter.submit({ op: filled, ephemeral: true });
    return filled.opId;
  }

  /** Never re-sends a pending operation; if the server did commit it, it arrives as foreign. */
  withdraw(opId: string): boolean {
    const op = this.outgoing.withdraw(opId);
    if (!op) return false;
    void this.unstore(opId);
    this.leaveFlush(op, false);
    return true;
  }

  whenSettled(opId: string): Promise<OpOutcome> {
    return this.outgoing.whenSettled(opId);
  }

  pendingOf(pageId: string): Op[] {
    return [...this.outgoing.ops()].filter((op) => op.pageId === pageId);
  }

  /** Strokes were refused because the lesson ended, or are still waiting. */
  lostAtEnd(): boolean {
    return this.inkLostAtEnd || this.outgoing.ink > 0;
  }

  /** The lesson ended: its queued operations can never be accepted. */
  async dropQueue(): Promise<void> {
    await this.outgoing.clear();
    await this.measureQueue();
  }

  private filled(op: Op, baseSeq?: number): Op {
    const last = this.state.lastSeq;
    const base = baseSeq === undefined ? last : Math.min(baseSeq, last);
    const stageBase = op.stageBaseSeq || BigInt(this.options.stageBaseSeq?.() ?? 0);
    return {
      ...op,
      opId: op.opId || newOpId(),
      clientSeq: this.outgoing.nextClientSeq(),
      baseSeq: BigInt(base),
      sentMs: op.sentMs || BigInt(Math.round(this.env.clock.now())),
      stageBaseSeq: stageBase,
    };
  }

  private async persist(op: Op): Promise<void> {
    await this.outgoing.store(op);
    await this.measureQueue();
  }

  private emitOp({ op, ephemeral }: Outbound): void {
    if (this.sendFrame({ case: 'op', value: op }) && !ephemeral) this.watchdog.sent();
  }

  private isOnline(): boolean {
    return this.greeted && this.state.status === 'online';
  }

  private sendFrame(kind: ClientKind): boolean {
    return this.connection.send(toBinary(ClientFrameSchema, create(ClientFrameSchema, { kind })));
  }

  private sendLive(kind: ClientKind): boolean {
    return this.isOnline() && this.sendFrame(kind);
  }

  // ---- live frames: sent at once while online, never queued; each tells whether it went out

  readonly sendProgress = this.liveSender('strokeProgress');
  readonly sendLaser = this.liveSender('laser');
  readonly sendSpotlight = this.liveSender('spotlight');
  readonly sendPointer = this.liveSender('pointer');
  readonly sendTextDraft = this.liveSender('textDraft');
  readonly sendView = this.liveSender('viewProgress');

  private liveSender<K extends LiveKind>(kind: K): (frame: LiveValue<K>) => boolean {
    return (frame) => this.sendLive({ case: kind, value: frame } as ClientKind);
  }

  /** At most one frame per window; a quick change of mind inside it sends only the newest state. */
  sendPlaybackHealth(boardId: string, ok: boolean, reason: string): boolean {
    if (!this.isOnline()) return false;
    return this.health.offer(
      create(PlaybackHealthSchema, { boardId, ok, reason: ok ? '' : reason }),
    );
  }

  /** A Ping whose Pong reports the round trip through `onRtt`; one at a time. */
  probeRtt(): boolean {
    return this.isOnline() && this.watchdog.probe();
  }

  /** The formula family was just changed here: heartbeats must not undo it for a while. */
  noteMathFamily(): void {
    this.familyAt = this.env.clock.monotonic();
  }

  // ---- history

  /** Catches up on history after the last applied seq. */
  fill(): Promise<void> {
    return this.ordering.fill();
  }

  async loadOps(since: number, limit: number, pageId?: string): Promise<GetOpsResponse> {
    const bytes = await this.options.fetchOps(since, limit, pageId);
    return fromBinary(GetOpsResponseSchema, bytes);
  }

  async loadSnapshot(pageId: string): Promise<PageSnapshot> {
    return fromBinary(PageSnapshotSchema, await this.options.fetchSnapshot(pageId));
  }
}

type LiveKind = 'strokeProgress' | 'laser' | 'spotlight' | 'pointer' | 'textDraft' | 'viewProgress';
type LiveValue<K extends LiveKind> = Extract<ClientKind, { case: K }>['value'];

/** A server frame, or null for anything that is not a binary frame that decodes. */
function decodeFrame(data: unknown): ServerFrame | null {
  const bytes =
    data instanceof ArrayBuffer ? new Uint8Array(data) : data instanceof Uint8Array ? data : null;
  if (!bytes) return null;
  try {
    return fromBinary(ServerFrameSchema, bytes);
  } catch {
    return null;
  }
}
