import type { Op } from '../board/generated/veltra/collab/v1/op_pb';
import type { MirroredOp, QueueMirror } from './mirror';
import { byClientSeq, decodeOp, encodeOp, renumbered, type QueueStore } from './store';

const ignore = () => undefined;

interface Recorded {
  op: Op;
  at: number;
}

/** The mirror's records that hold an operation, with the time each was first queued. */
function recorded(records: MirroredOp[]): Recorded[] {
  return records.flatMap(({ bytes, at }) => {
    const op = decodeOp(bytes);
    return op?.opId ? [{ op, at }] : [];
  });
}

/**
 * A queue whose every operation is also on the desktop host's disk. When the web view's own
 * database was lost, loading recovers what only the mirror still holds, after what was loaded.
 */
export class MirroredQueue implements QueueStore {
  private recoveredSince: number | null = null;
  /**
   * The operations this session holds in the mirror. The mirror keeps a whole board, shared with
   * other sessions of it; clearing this session must leave their operations alone.
   */
  private readonly held = new Set<string>();

  constructor(
    private readonly boardId: string,
    private readonly inner: QueueStore,
    private readonly mirror: QueueMirror,
    private readonly now: () => number = () => Date.now(),
  ) {}

  private putMirror(op: Op, at: number): Promise<void> {
    this.held.add(op.opId);
    return this.mirror.put(this.boardId, op.opId, encodeOp(op), at).catch(ignore);
  }

  private async mirrored(): Promise<Recorded[]> {
    return recorded(await this.mirror.load(this.boardId).catch(() => []));
  }

  async load(): Promise<Op[]> {
    const loaded = await this.inner.load();
    const known = new Set(loaded.map((op) => op.opId));
    const missing = (await this.mirrored())
      .filter(({ op }) => !known.has(op.opId))
      .sort((a, b) => byClientSeq(a.op, b.op));
    let seq = loaded.reduce((max, op) => (op.clientSeq > max ? op.clientSeq : max), 0n);
    const recovered = missing.map(({ op, at }) => ({ op: renumbered(op, (seq += 1n)), at }));
    await Promise.all(recovered.map(({ op, at }) => this.inner.put(op, at).catch(ignore)));
    if (missing.length > 0) this.recoveredSince = Math.min(...missing.map(({ at }) => at));
    const ops = [...loaded, ...recovered.map(({ op }) => op)];
    for (const op of ops) this.held.add(op.opId);
    return ops;
  }

  /**
   * Completes once both copies are written: an operation on the board is also on disk. Even when
   * the database fails at once, this waits for the mirror's write, so that a removal (the server
   * answered meanwhile) can never overtake it and leave a copy to be sent again at the next start.
   */
  async put(op: Op, at = this.now()): Promise<void> {
    const [inner] = await Promise.allSettled([this.inner.put(op, at), this.putMirror(op, at)]);
    if (inner.status === 'rejected') throw inner.reason;
  }

  async remove(opId: string): Promise<void> {
    this.held.delete(opId);
    await Promise.all([
      this.inner.remove(opId),
      this.mirror.remove(this.boardId, opId).catch(ignore),
    ]);
  }

  async clear(): Promise<void> {
    const held = [...this.held];
    this.held.clear();
    await Promise.all([
      this.inner.clear(),
      ...held.map((opId) => this.mirror.remove(this.boardId, opId).catch(ignore)),
    ]);
  }

  bytes(): Promise<number> {
    return this.inner.bytes();
  }

  /** Taken-over operations are written again with their new numbers and their first time. */
  async adopt(after: bigint): Promise<Op[]> {
    const adopted = (await this.inner.adopt?.(after)) ?? [];
    if (adopted.length === 0) return adopted;
    const firstAt = new Map((await this.mirrored()).map(({ op, at }) => [op.opId, at]));
    await Promise.all(adopted.map((op) => this.putMirror(op, firstAt.get(op.opId) ?? this.now())));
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
