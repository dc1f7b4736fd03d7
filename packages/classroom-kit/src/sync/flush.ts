// The current flush of queued operations: how much of it is left and which strokes got through.

import type { Op } from '../board/generated/veltra/collab/v1/op_pb';
import { inkKey, inkOf } from './helpers';
import type { SyncState } from './types';

type FlushPatch = Pick<
  Partial<SyncState>,
  'flushing' | 'flushFrom' | 'flushAfterMs' | 'flushingInk' | 'flushedInk'
>;

export class FlushTracker {
  private readonly flushedKeys = new Set<string>();

  /** A new flush of `ops` operations carrying `ink` strokes, after an outage of `afterMs`. */
  begin(ops: number, ink: number, now: number, afterMs: number): FlushPatch {
    this.flushedKeys.clear();
    return {
      flushing: ops,
      flushFrom: ops > 0 ? now : null,
      flushAfterMs: afterMs,
      flushingInk: ink,
      flushedInk: 0,
    };
  }

  /** Operations taken over from a dead session join the running flush. */
  grow(state: SyncState, ops: Op[], now: number): FlushPatch {
    return {
      flushing: state.flushing + ops.length,
      flushFrom: state.flushFrom ?? now,
      flushAfterMs: Infinity,
      flushingInk: state.flushingInk + inkOf(ops),
    };
  }

  /** A pending operation left: the flush shrinks, and an acknowledged stroke counts as through. */
  left(state: SyncState, op: Op, acknowledged: boolean): FlushPatch {
    if (state.flushing === 0) return {};
    const key = acknowledged ? inkKey(op) : null;
    if (key !== null) this.flushedKeys.add(key);
    return { flushing: state.flushing - 1, flushedInk: this.flushedKeys.size };
  }
}
