// A sync wired to fakes: a board history served over "HTTP", a recording socket and fake time.

import { create, toBinary } from '@bufbuild/protobuf';
import { vi } from 'vitest';

import { OpSchema, type Op } from '../../board/generated/veltra/collab/v1/op_pb';
import {
  BoardOpSchema,
  GetOpsResponseSchema,
  type BoardOp,
} from '../../board/generated/veltra/collab/v1/collab_pb';
import { MemoryQueue } from '../../queue/memory';
import type { QueueStore } from '../../queue/store';
import { BoardSync } from '../board-sync';
import type { OpDelivery, SyncHandlers, SyncOptions } from '../types';
import { drain, fakeEnv, type FakeTime } from './fakes';

/** A stroke piece on page p1. */
export function stroke(id: string, groupId = ''): Op {
  return create(OpSchema, {
    pageId: 'p1',
    kind: { case: 'addObject', value: { object: { id, groupId } } },
  });
}

/** A committed operation of the board with a given op id. */
export function committed(seq: number, opId = `remote-${seq}`, uid = 'teacher'): BoardOp {
  return create(BoardOpSchema, { seq: BigInt(seq), op: { opId, pageId: 'p1' }, uid });
}

/** The server's history of the board, served in pages no larger than `pageSize`. */
export class History {
  ops: BoardOp[] = [];
  pageSize = 500;
  fail = false;
  readonly calls: number[] = [];
  /** When set, each fetch waits for this gate before answering. */
  gate: Promise<void> | null = null;

  upTo(head: number): this {
    for (let seq = this.ops.length + 1; seq <= head; seq += 1) this.ops.push(committed(seq));
    return this;
  }

  get head(): number {
    return this.ops.length;
  }

  readonly fetchOps = async (since: number, limit: number): Promise<Uint8Array> => {
    this.calls.push(since);
    await this.gate;
    if (this.fail) throw new Error('collab 503');
    const after = this.ops.filter((op) => Number(op.seq) > since);
    const page = after.slice(0, Math.min(limit, this.pageSize));
    return toBinary(
      GetOpsResponseSchema,
      create(GetOpsResponseSchema, {
        ops: page,
        headSeq: BigInt(this.head),
        more: after.length > page.length,
      }),
    );
  };
}

export interface HarnessOptions extends Partial<Omit<SyncOptions, 'queue'>> {
  queue?: QueueStore;
  /** Shared with a queue that needs the same clock. */
  time?: FakeTime;
}

export function harness({ time, ...options }: HarnessOptions = {}) {
  const fake = fakeEnv(time);
  const history = new History();
  const queue = options.queue ?? new MemoryQueue();
  const sync = new BoardSync({
    boardId: 'b1',
    url: 'ws://collab.test/collab',
    protocols: () => ['veltra.collab.v1'],
    fetchOps: history.fetchOps,
    fetchSnapshot: () => Promise.reject(new Error('no snapshots here')),
    ...fake.env,
    ...options,
    queue,
  });
  const delivered: OpDelivery[] = [];
  const handlers = {
    onOp: vi.fn((delivery: OpDelivery) => void delivered.push(delivery)),
    onAck: vi.fn(),
    onReject: vi.fn(),
    onReady: vi.fn(),
    onClosed: vi.fn(),
    onPermChanged: vi.fn(),
  } satisfies Partial<SyncHandlers>;
  sync.attach(handlers);

  /** Starts the sync, opens its socket and answers the greeting with the history's head. */
  async function connect(head = history.head, extra: Record<string, unknown> = {}) {
    if (sync.getState().status === 'idle') sync.start();
    await drain();
    const socket = fake.last();
    socket.open();
    socket.receive({ case: 'helloOk', value: { headSeq: BigInt(head), canWrite: true, ...extra } });
    await drain();
    return socket;
  }

  /** Lets time pass on a live connection: the server's heartbeat every second. */
  async function stayOnline(ms: number) {
    for (let t = 0; t < ms; t += 1_000) {
      fake
        .last()
        .receive({ case: 'heartbeat', value: { headSeq: BigInt(sync.getState().headSeq) } });
      await fake.time.advance(Math.min(1_000, ms - t));
    }
  }

  return { sync, fake, time: fake.time, history, queue, handlers, delivered, connect, stayOnline };
}

export const seqsOf = (deliveries: OpDelivery[]) => deliveries.map((d) => d.seq);
export const opIdsOf = (ops: Op[]) => ops.map((op) => op.opId);
