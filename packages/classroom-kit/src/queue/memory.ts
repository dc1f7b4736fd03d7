import { byClientSeq, decodeOp, encodeOp, type QueueStore } from './store';

/** A queue that lives as long as the page: for viewers, tests and web views without a database. */
export class MemoryQueue implements QueueStore {
  private readonly stored = new Map<string, Uint8Array>();

  load() {
    const ops = [...this.stored.values()].map(decodeOp).filter((op) => op !== null);
    return Promise.resolve(ops.sort(byClientSeq));
  }

  put(op: Parameters<QueueStore['put']>[0]) {
    this.stored.set(op.opId, encodeOp(op));
    return Promise.resolve();
  }

  remove(opId: string) {
    this.stored.delete(opId);
    return Promise.resolve();
  }

  clear() {
    this.stored.clear();
    return Promise.resolve();
  }

  bytes() {
    let total = 0;
    for (const bytes of this.stored.values()) total += bytes.byteLength;
    return Promise.resolve(total);
  }
}
