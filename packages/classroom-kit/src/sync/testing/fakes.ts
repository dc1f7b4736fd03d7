// Test doubles for the sync: a socket that records frames, and a clock whose timers run only when
// the test moves time forward.

import { create, fromBinary, toBinary, type MessageInitShape } from '@bufbuild/protobuf';

import {
  ClientFrameSchema,
  ServerFrameSchema,
  type ClientFrame,
} from '../../board/generated/veltra/collab/v1/sync_pb';
import type { SocketLike, SyncClock, SyncEnv, Timers } from '../env';

type KindValue<K> = Extract<ClientFrame['kind'], { case: K }>['value'];
type ServerKind = MessageInitShape<typeof ServerFrameSchema>['kind'];

/** Lets every pending promise chain (and fake-indexeddb's own callbacks) run. */
export async function drain(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

export class FakeSocket implements SocketLike {
  binaryType = 'blob';
  onopen: SocketLike['onopen'] = null;
  onmessage: SocketLike['onmessage'] = null;
  onclose: SocketLike['onclose'] = null;
  onerror: SocketLike['onerror'] = null;
  readonly sent: ClientFrame[] = [];
  closedWith: { code?: number; reason?: string } | null = null;

  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {}

  send(data: Uint8Array): void {
    this.sent.push(fromBinary(ClientFrameSchema, data));
  }

  /** Closing from the client side still fires the close event, as browsers do. */
  close(code?: number, reason?: string): void {
    this.closedWith = { code, reason };
    this.onclose?.({ code: code ?? 1005, reason: reason ?? '' });
  }

  open(): void {
    this.onopen?.({});
  }

  receive(kind: ServerKind): void {
    const bytes = toBinary(ServerFrameSchema, create(ServerFrameSchema, { kind }));
    this.onmessage?.({
      data: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length),
    });
  }

  /** The server (or the network) ends the connection. */
  drop(code: number, reason = ''): void {
    this.onclose?.({ code, reason });
  }

  /** Frames of one kind sent so far. */
  frames<K extends NonNullable<ClientFrame['kind']['case']>>(kind: K): KindValue<K>[] {
    const values: KindValue<K>[] = [];
    for (const frame of this.sent) {
      if (frame.kind.case === kind) values.push(frame.kind.value as KindValue<K>);
    }
    return values;
  }
}

interface FakeTimer {
  id: number;
  due: number;
  run: () => void;
  every: number | null;
}

/** Wall clock, monotonic clock and timers that move only with `advance`. */
export class FakeTime implements SyncClock, Timers {
  wall = 1_750_000_000_000;
  mono = 0;
  private timers: FakeTimer[] = [];
  private nextId = 1;

  now(): number {
    return this.wall;
  }

  monotonic(): number {
    return this.mono;
  }

  setTimeout(run: () => void, ms: number): unknown {
    return this.add(run, ms, null);
  }

  setInterval(run: () => void, ms: number): unknown {
    return this.add(run, ms, ms);
  }

  clearTimeout(handle: unknown): void {
    this.timers = this.timers.filter((timer) => timer.id !== handle);
  }

  clearInterval(handle: unknown): void {
    this.clearTimeout(handle);
  }

  /** Moves both clocks forward, running due timers in order with promises settled between. */
  async advance(ms: number): Promise<void> {
    const end = this.mono + ms;
    await drain();
    for (;;) {
      const next = this.timers
        .filter((timer) => timer.due <= end)
        .sort((a, b) => a.due - b.due || a.id - b.id)[0];
      if (!next) break;
      this.moveTo(next.due);
      if (next.every === null) this.clearTimeout(next.id);
      else next.due += next.every;
      next.run();
      await drain();
    }
    this.moveTo(end);
  }

  private moveTo(mono: number): void {
    this.wall += mono - this.mono;
    this.mono = mono;
  }

  private add(run: () => void, ms: number, every: number | null): number {
    const id = this.nextId;
    this.nextId += 1;
    this.timers.push({ id, due: this.mono + Math.max(0, ms), run, every: every ?? null });
    return id;
  }
}

/** A fake environment whose sockets are kept for inspection. */
export function fakeEnv(time = new FakeTime()) {
  const sockets: FakeSocket[] = [];
  let randomValue = 0.5;
  const env: SyncEnv = {
    socket: (url, protocols) => {
      const socket = new FakeSocket(url, protocols);
      sockets.push(socket);
      return socket;
    },
    clock: time,
    random: () => randomValue,
    timers: time,
  };
  return {
    env,
    time,
    sockets,
    /** The socket the sync is using now. */
    last: (): FakeSocket => {
      const socket = sockets.at(-1);
      if (!socket) throw new Error('no socket was opened');
      return socket;
    },
    setRandom: (value: number) => (randomValue = value),
  };
}
