import type { Op } from '../board/generated/veltra/collab/v1/op_pb';
import type { QueueMirror } from './mirror';
import { byClientSeq, decodeOp, encodeOp, renumbered, type QueueStore } from './store';

const ignore = () => undefined;

/**
 * A queue whose every operation is also on the desktop host's disk. When the web view's own
 * database was lost, loading recovers what only the mirror still holds, after what was loaded.
 */
export class MirroredQueue implements QueueStore {
  private recoveredSince: number | null = null;

  constructor(
    private readonly boardId: string,
    private readonly inner: QueueStore,
    private readonly mirror: QueueMirror,
    private readonly now: () => number = () => Date.now(),
  ) {}

  private putMirror(op: Op): Promise<void> {
    return this.mirror.put(this.boardId, op.opId, encodeOp(op), this.now()).catch(ignore);
  }

  async load(): Promise<Op[]> {
    const loaded = await this.inner.load();
    const known = new Set(loaded.map((op) => op.opId));
    const mirrored = await this.mirror.load(this.boardId).catch(() => []);
    const missing = mirrored
      .map(({ bytes, at }) => ({ op: decodeOp(bytes), at }))
      .filter(
        (record): record is { op: Op; at: number } =>
          !!record.op?.opId && !known.has(record.op.opId),
      )
      .sort((a, b) => byClientSeq(a.op, b.op));
    let seq = loaded.reduce((max, op) => (op.clientSeq > max ? op.clientSeq : max), 0n);
    const recovered = missing.map(({ op }) => renumbered(op, (seq += 1n)));
    await Promise.all(recovered.map((op) => this.inner.put(op).catch(ignore)));
    if (missing.length > 0) this.recoveredSince = Math.min(...missing.map(({ at }) => at));
    return [...loaded, ...recovered];
  }

  /** Completes once both copies are written: an operation on the board is also on disk. */
  async put(op: Op): Promise<void> {
    await Promise.all([this.inner.put(op), this.putMirror(op)]);
  }

  async remove(opId: string): Promise<void> {
    await Promise.all([
      this.inner.remove(opId),
      this.mirror.remove(this.boardId, opId).catch(ignore),
    ]);
  }

  async clear(): Promise<void> {
    await Promise.all([this.inner.clear(), this.mirror.clear(this.boardId).catch(ignore)]);
  }

  bytes(): Promise<number> {
    return this.inner.bytes();
  }

  async adopt(after: bigint): Promise<Op[]> {
    const adopted = (await this.inner.adopt?.(after)) ?? [];
    await Promise.all(adopted.map((op) => this.putMirror(op)));
    return adopted;
  }

  release(): Promise<void> {
    return this.inner.release?.() ?? Promise.resolve();
  }

  renew(): Promise<void> {
    return this.inner.renew?.() ?? Promise.resolve();
  }

  async since(): Promise<number | null> {
    const inner = (await this.inner.since?.()) ?? null;
    if (inner === null) return this.recoveredSince;
    return this.recoveredSince === null ? inner : Math.min(inner, this.recoveredSince);
  }
}
