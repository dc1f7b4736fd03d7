// The second, durable copy of unsent board operations that a desktop host keeps outside the web
// view's storage. The outgoing queue writes every operation here before counting it as queued,
// removes it when the server acknowledges it, and recovers from it when its own database was
// lost. Mirror failures never break the queue: callers ignore them.

/** One operation as the mirror holds it: its encoded bytes and the time it was queued. */
export interface MirroredOp {
  bytes: Uint8Array;
  at: number;
}

export interface QueueMirror {
  put(board: string, op: string, bytes: Uint8Array, at: number): Promise<void>;
  remove(board: string, op: string): Promise<void>;
  clear(board: string): Promise<void>;
  load(board: string): Promise<MirroredOp[]>;
}

const BLOCK_HEADER_BYTES = 12;

/**
 * Splits a mirror load into its operations: each block is [u32 size][u64 at][size bytes], all
 * little-endian. A last block cut short (a write that never finished) is dropped.
 */
export function parseMirrored(bytes: Uint8Array): MirroredOp[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const ops: MirroredOp[] = [];
  for (let i = 0; i + BLOCK_HEADER_BYTES <= bytes.length;) {
    const size = view.getUint32(i, true);
    const at = Number(view.getBigUint64(i + 4, true));
    const end = i + BLOCK_HEADER_BYTES + size;
    if (end > bytes.length) break;
    ops.push({ bytes: bytes.slice(i + BLOCK_HEADER_BYTES, end), at });
    i = end;
  }
  return ops;
}
