// Students' boards running in Node against the development server: the app's own BoardSync and
// durable queue (over an in-memory IndexedDB per client), with sockets a test can cut at will.
// The server may be killed and started again on another port, so every address is looked up
// through `endpoint` at the moment it is used.
import { IDBFactory } from 'fake-indexeddb';
import WebSocket from 'ws';

import {
  applyToPage,
  fromProtoObject,
  newPage,
  nextZKey,
  ops,
  ObjectType,
  type BObject,
  type PageState,
} from '@veltra/classroom-kit/board';
import { IndexedDBQueue, type QueueStore } from '@veltra/classroom-kit/queue';
import {
  BoardSync,
  type OpOutcome,
  type SocketLike,
  type SyncState,
} from '@veltra/classroom-kit/sync';

import { collabFetchers } from '../../src/lib/board-sync';

/** Where the server is now; changes when it is started again. */
export interface Endpoint {
  base: string;
}

export interface ClientIdentity {
  /** Session token of the student's sign-in. */
  token: string;
  deviceKey: string;
  uid: string;
}

export class BoardClient {
  readonly sync: BoardSync;
  /** Every operation delivered, as applied to one page per id. */
  readonly pages = new Map<string, PageState>();
  /** Seq of each delivered operation, in delivery order. */
  readonly delivered: number[] = [];
  readonly outcomes = new Map<string, OpOutcome>();
  /** How many times the server settled each of this client's operations (Ack or Reject). */
  private readonly settled = new Map<string, number>();
  /** Close codes of every connection this client lost. */
  readonly closeCodes: number[] = [];
  private readonly sockets = new Set<WebSocket>();

  constructor(
    readonly name: string,
    readonly boardId: string,
    private readonly endpoint: Endpoint,
    who: ClientIdentity,
    /** The durable queue by default; a test of something else may pass a lighter one. */
    queue: QueueStore = new IndexedDBQueue(boardId, {
      sole: false,
      env: { factory: new IDBFactory() },
    }),
  ) {
    this.sync = new BoardSync({
      boardId,
      url: 'collab',
      protocols: () => [`bearer.${who.token}`, 'veltra.collab.v1'],
      // The app's own history readers; only the server's address is looked up at each call.
      ...collabFetchers(boardId, {
        base: '',
        getToken: () => Promise.resolve(who.token),
        getDeviceKey: () => Promise.resolve(who.deviceKey),
        fetch: (path, init) => fetch(`${endpoint.base}/collab${path as string}`, init),
      }),
      queue,
      socket: (_url, protocols) => this.open(protocols),
    });
    const settle = (opId: string) => this.settled.set(opId, (this.settled.get(opId) ?? 0) + 1);
    this.sync.attach({ onAck: settle, onReject: settle });
    this.sync.listen(({ seq, op, uid }) => {
      this.delivered.push(seq);
      let page = this.pages.get(op.pageId);
      if (!page) this.pages.set(op.pageId, (page = newPage()));
      applyToPage(page, op, uid, seq);
    });
  }

  private open(protocols: string[]): SocketLike {
    const url = `${this.endpoint.base.replace(/^http/, 'ws')}/collab`;
    const socket = new WebSocket(url, protocols);
    socket.binaryType = 'arraybuffer';
    this.sockets.add(socket);
    socket.on('close', (code: number) => {
      this.sockets.delete(socket);
      this.closeCodes.push(code);
    });
    // A refused connection reports both an error and a close; the sync listens to the close.
    socket.on('error', () => undefined);
    return socket as unknown as SocketLike;
  }

  /** Settle counts of the operations this client drew, in drawing order. */
  settleCounts(): number[] {
    return [...this.outcomes.keys()].map((opId) => this.settled.get(opId) ?? 0);
  }

  get state(): SyncState {
    return this.sync.getState();
  }

  /** Drops the connection the way a lost network does: no close frame. */
  cut(): void {
    for (const socket of this.sockets) socket.terminate();
  }

  /** Sends one stroke on the current page and remembers how it settled. */
  draw(points: number[]): string {
    const pageId = this.state.currentPageId;
    const stroke: BObject = {
      id: crypto.randomUUID(),
      type: ObjectType.STROKE,
      groupId: '',
      // As the board engine does: above every key this client has seen on the page.
      zKey: nextZKey(this.pages.get(pageId) ?? null, Date.now()),
      props: { points, color: 'black', size: 3 },
    };
    const opId = this.sync.send(ops.addObject(pageId, stroke));
    void this.sync.whenSettled(opId).then((outcome) => this.outcomes.set(opId, outcome));
    return opId;
  }

  whenReady(): Promise<void> {
    return new Promise((resolve) => {
      const check = (state: SyncState) => {
        if (state.status !== 'online') return;
        stop();
        resolve();
      };
      const stop = this.sync.subscribe(check);
      check(this.state);
    });
  }
}

/** A page's objects in a form two pages can be compared by. */
export function objectsById(objects: Iterable<BObject>): BObject[] {
  return [...objects].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** The page as the server's snapshot has it. */
export async function serverObjects(client: BoardClient, pageId: string): Promise<BObject[]> {
  const snapshot = await client.sync.loadSnapshot(pageId);
  return objectsById(snapshot.objects.map(fromProtoObject));
}
