// The outgoing board operation queue: what the sync layer needs of a store, and the rules every
// store shares.

import { fromBinary, toBinary } from '@bufbuild/protobuf';

import { OpSchema, type Op } from '../board/generated/veltra/collab/v1/op_pb';

/** Per board, over every session: the pen stops rather than letting the queue grow without end. */
export const QUEUE_MAX_BYTES = 5 * 1024 * 1024;

export interface QueueStore {
  /** Operations still waiting, in `client_seq` order (with any taken over from dead sessions). */
  load(): Promise<Op[]>;
  /**
   * Stores the operation, written at `at` (ms; default now). An operation moved from another copy
   * keeps the time it was first queued: the outage it waited through is measured from then.
   */
  put(op: Op, at?: number): Promise<void>;
  remove(opId: string): Promise<void>;
  clear(): Promise<void>;
  /** Stored bytes of the board; `Infinity` when they cannot be counted (treat as full). */
  bytes(): Promise<number>;
  /** Operations taken over from dead sessions, renumbered after `after`. */
  adopt?(after: bigint): Promise<Op[]>;
  /** Stops holding the session, so that another one may take its operations at once. */
  release?(): Promise<void>;
  renew?(): Promise<void>;
  /** Write time (ms) of the oldest stored operation of the board, or null. */
  since?(): Promise<number | null>;
}

export interface QueueSummary {
  boardId: string;
  ops: number;
  pageIds: string[];
}

/** The flush order: ascending `client_seq`. */
export function byClientSeq(a: Op, b: Op): number {
  return a.clientSeq < b.clientSeq ? -1 : a.clientSeq > b.clientSeq ? 1 : 0;
}

export function encodeOp(op: Op): Uint8Array {
  return toBinary(OpSchema, op);
}

/** The operation, or null when the bytes are not one. */
export function decodeOp(bytes: Uint8Array): Op | null {
  try {
    return fromBinary(OpSchema, bytes);
  } catch {
    return null;
  }
}

/** The operation with a new place in the flush order. */
export function renumbered(op: Op, clientSeq: bigint): Op {
  return { ...op, clientSeq };
}
