// This client's own operations: pending until answered, their durable copies, and the ids
// remembered afterwards to recognise their broadcasts.

import { RejectReason, type Op } from '../board/generated/veltra/collab/v1/op_pb';
import { byClientSeq, QUEUE_MAX_BYTES, renumbered, type QueueStore } from '../queue/store';
import { KNOWN_IDS } from './constants';
import { inkKey } from './helpers';
import type { OpOutcome } from './types';

export interface Restored {
  ops: number;
  /** Write time of the oldest stored operation, when the store knows it. */
  since: number | null;
}

export interface Settled {
  /** The operation, when it was pending here. */
  op: Op | null;
  /** Whether a stored copy may exist (ephemeral operations are never stored). */
  stored: boolean;
}

type Waiter = (outcome: OpOutcome) => void;

export class Outgoing {
  /** Insertion order = `client_seq` order. */
  private pending = new Map<string, Op>();
  /** Settled (or ephemeral) op ids, oldest first; the outcome once answered. */
  private readonly known = new Map<string, OpOutcome | null>();
  private readonly waiters = new Map<string, Waiter[]>();
  /** Stroke key → pending operations carrying it. */
  private readonly inkRefs = new Map<string, number>();
  /** Writes still running, so that a removal never lands before the write it undoes. */
  private readonly writes = new Map<string, Promise<void>>();
  private lastClientSeq = 0n;
  loaded = false;

  constructor(private readonly queue: QueueStore) {}

  get count(): number {
    return this.pending.size;
  }

  get ink(): number {
    return this.inkRefs.size;
  }

  nextClientSeq(): bigint {
    this.lastClientSeq += 1n;
    return this.lastClientSeq;
  }

  /** Pending operations in flush order. */
  ordered(): Op[] {
    return [...this.pending.values()].sort(byClientSeq);
  }

  ops(): Iterable<Op> {
    return this.pending.values();
  }

  has(opId: string): boolean {
    return this.pending.has(opId);
  }

  /** Remembered or still pending: a broadcast of it is this client's own. */
  isOwn(opId: string): boolean {
    return this.pending.has(opId) || this.known.has(opId);
  }

  add(op: Op): void {
    this.pending.set(op.opId, op);
    this.countInk(op, 1);
  }

  /** An operation that is sent but never stored nor counted: known at once as own. */
  addEphemeral(opId: string): void {
    this.remember(opId, null);
  }

  /**
   * The answer for an operation: it leaves pending and the store, and is remembered. A repeated
   * answer (an operation re-sent after a reconnection) returns null and changes nothing.
   */
  settle(opId: string, outcome: OpOutcome): Settled | null {
    const remembered = this.known.get(opId);
    if (remembered) return null;
    const op = this.take(opId);
    this.remember(opId, outcome);
    this.resolve(opId, outcome);
    // Unknown operations may still be held by another session of this board.
    return { op, stored: remembered === undefined };
  }

  /**
   * Forgets a pending operation so that it is never re-sent (the caller removes the stored copy);
   * its waiters learn that it went stale.
   */
  withdraw(opId: string): Op | null {
    const op = this.take(opId);
    if (!op) return null;
    this.resolve(opId, { ok: false, reason: RejectReason.STALE });
    return op;
  }

  whenSettled(opId: string): Promise<OpOutcome> {
    const outcome = this.known.get(opId);
    if (outcome) return Promise.resolve(outcome);
    return new Promise((resolve) => {
      this.waiters.set(opId, [...(this.waiters.get(opId) ?? []), resolve]);
    });
  }

  /**
   * Loads the stored operations; those sent before loading finished are renumbered after them and
   * stored. A failing store means an empty start.
   */
  async load(): Promise<Restored> {
    const stored = await this.queue.load().catch(() => [] as Op[]);
    const storedIds = new Set(stored.map((op) => op.opId));
    const early = [...this.pending.values()].filter((op) => !storedIds.has(op.opId));
    this.pending = new Map();
    this.inkRefs.clear();
    this.lastClientSeq = 0n;
    for (const op of stored) this.addRestored(op);
    const renumberedEarly = early.map((op) => renumbered(op, this.nextClientSeq()));
    for (const op of renumberedEarly) this.add(op);
    this.loaded = true;
    for (const op of renumberedEarly) void this.store(op);
    if (stored.length === 0) return { ops: 0, since: null };
    const since = await this.since();
    return { ops: stored.length, since };
  }

  /** Operations of dead sessions of this board, numbered after the current `client_seq`. */
  async adopt(): Promise<Op[]> {
    if (!this.queue.adopt) return [];
    const adopted = await this.queue.adopt(this.lastClientSeq).catch(() => [] as Op[]);
    const fresh = adopted.filter((op) => !this.pending.has(op.opId));
    for (const op of fresh) this.addRestored(op);
    return fresh;
  }

  /** Writes the operation to the store; a failing write keeps it in memory only. */
  store(op: Op): Promise<void> {
    const write = this.queue.put(op).catch(() => undefined);
    this.writes.set(op.opId, write);
    void write.then(() => {
      if (this.writes.get(op.opId) === write) this.writes.delete(op.opId);
    });
    return write;
  }

  /** Whether the store is at its limit; null when it cannot tell. */
  async full(): Promise<boolean | null> {
    try {
      return (await this.queue.bytes()) >= QUEUE_MAX_BYTES;
    } catch {
      return null;
    }
  }

  /** Removes the stored copy; false when the store failed. */
  async unstore(opId: string): Promise<boolean> {
    await this.writes.get(opId);
    try {
      await this.queue.remove(opId);
      return true;
    } catch {
      return false;
    }
  }

  async clear(): Promise<void> {
    await this.queue.clear().catch(() => undefined);
  }

  release(): void {
    void this.queue.release?.().catch(() => undefined);
  }

  renew(): void {
    void this.queue.renew?.().catch(() => undefined);
  }

  private async since(): Promise<number | null> {
    try {
      return (await this.queue.since?.()) ?? null;
    } catch {
      return null;
    }
  }

  private addRestored(op: Op): void {
    this.add(op);
    if (op.clientSeq > this.lastClientSeq) this.lastClientSeq = op.clientSeq;
  }

  private take(opId: string): Op | null {
    const op = this.pending.get(opId);
    if (!op) return null;
    this.pending.delete(opId);
    this.countInk(op, -1);
    return op;
  }

  private countInk(op: Op, delta: number): void {
    const key = inkKey(op);
    if (key === null) return;
    const refs = (this.inkRefs.get(key) ?? 0) + delta;
    if (refs > 0) this.inkRefs.set(key, refs);
    else this.inkRefs.delete(key);
  }

  private remember(opId: string, outcome: OpOutcome | null): void {
    this.known.delete(opId);
    this.known.set(opId, outcome);
    if (this.known.size > KNOWN_IDS) {
      const oldest = this.known.keys().next().value as string;
      this.known.delete(oldest);
    }
  }

  private resolve(opId: string, outcome: OpOutcome): void {
    const waiting = this.waiters.get(opId) ?? [];
    this.waiters.delete(opId);
    for (const resolve of waiting) resolve(outcome);
  }
}
