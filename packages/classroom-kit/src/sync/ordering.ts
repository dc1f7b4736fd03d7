// Committed operations in seq order: early ones wait for the missing seq, gaps are filled from
// history.

import { create } from '@bufbuild/protobuf';

import { OpSchema } from '../board/generated/veltra/collab/v1/op_pb';
import type { GetOpsResponse } from '../board/generated/veltra/collab/v1/collab_pb';
import { EARLY_KEPT, GAP_RETRY_MS, GAP_WAIT_MS, OPS_PAGE } from './constants';
import { TimerSlot, type Timers } from './env';
import type { OpDelivery } from './types';

/** A committed operation before it is known whether it is this client's own. */
export type Committed = Omit<OpDelivery, 'own'>;

export interface OrderingHost {
  lastSeq(): number;
  raiseHead(seq: number): void;
  /** Applies the next operation in seq order. */
  apply(committed: Committed): void;
  loadOps(since: number, limit: number): Promise<GetOpsResponse>;
  /** False once the sync has stopped. */
  alive(): boolean;
  /** Greeted on a live socket; while offline the next greeting catches up instead. */
  connected(): boolean;
}

export class Ordering {
  private readonly early = new Map<number, Committed>();
  private readonly gap: TimerSlot;
  private filling: Promise<void> | null = null;

  constructor(
    private readonly host: OrderingHost,
    timers: Timers,
  ) {
    this.gap = new TimerSlot(timers);
  }

  /** A broadcast: applied when it is next, held when early, dropped when already applied. */
  receive(committed: Committed): void {
    const next = this.host.lastSeq() + 1;
    if (committed.seq < next) return;
    if (committed.seq > next) {
      if (this.early.size < EARLY_KEPT) this.early.set(committed.seq, committed);
      this.host.raiseHead(committed.seq);
      // Counted from the first held operation, so a steady stream cannot postpone the fill.
      if (!this.gap.armed) this.armFill(GAP_WAIT_MS);
      return;
    }
    this.host.apply(committed);
    this.applyEarly();
  }

  /** The server knows of later operations: fetch them at the next turn. */
  catchUpSoon(): void {
    this.armFill(0);
  }

  /** Fetches history after the last applied seq, one run at a time. */
  fill(): Promise<void> {
    this.filling ??= this.fetchAll().finally(() => (this.filling = null));
    return this.filling;
  }

  stop(): void {
    this.gap.clear();
  }

  private armFill(ms: number): void {
    this.gap.arm(ms, () => {
      if (this.host.connected()) void this.fill();
    });
  }

  private async fetchAll(): Promise<void> {
    try {
      for (;;) {
        const page = await this.host.loadOps(this.host.lastSeq(), OPS_PAGE);
        if (!this.host.alive()) return;
        this.host.raiseHead(Number(page.headSeq));
        for (const record of page.ops) this.applyFetched(record);
        if (!page.more || page.ops.length === 0) break;
      }
      this.applyEarly();
    } catch {
      // The heartbeat retries on its own; early operations need a timer to get unstuck.
      if (this.early.size > 0) this.armFill(GAP_RETRY_MS);
    }
  }

  private applyFetched(record: GetOpsResponse['ops'][number]): void {
    const seq = Number(record.seq);
    if (seq <= this.host.lastSeq()) return;
    this.early.delete(seq);
    const op = record.op ?? create(OpSchema);
    this.host.apply({ seq, op, uid: record.uid, late: record.late });
  }

  private applyEarly(): void {
    for (;;) {
      const next = this.host.lastSeq() + 1;
      const committed = this.early.get(next);
      if (!committed) break;
      this.early.delete(next);
      this.host.apply(committed);
    }
    const last = this.host.lastSeq();
    for (const seq of this.early.keys()) if (seq <= last) this.early.delete(seq);
    if (this.early.size === 0) this.gap.clear();
    else if (!this.gap.armed) this.armFill(GAP_WAIT_MS);
  }
}
