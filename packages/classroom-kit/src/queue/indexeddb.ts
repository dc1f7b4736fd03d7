// The durable queue in the web view's own database. Several sessions (tabs, or an app restarted
// while its previous session still looks alive) may hold operations of one board; each session
// renews a lease, and the operations of sessions whose lease ran out are taken over by the next
// session that loads that board.

import { wrap, type DBSchema, type IDBPDatabase, type IDBPObjectStore } from 'idb';

import type { Op } from '../board/generated/veltra/collab/v1/op_pb';
import { decodeOp, encodeOp, renumbered, type QueueStore, type QueueSummary } from './store';

export const QUEUE_DB = 'veltra-board-queue';
export const LEASE_BEAT_MS = 5_000;
export const LEASE_DEAD_MS = 20_000;
export const BYTES_RESCAN = 256;
export const LEGACY_TAB = 'legacy';

export interface QueueRow {
  board: string;
  tab: string;
  seq: number;
  opId: string;
  pageId: string;
  bytes: Uint8Array;
  at?: number;
}

interface TabRow {
  tab: string;
  at: number;
  proc?: string;
}

type RowKey = [string, string, number];

interface QueueDb extends DBSchema {
  ops2: { key: RowKey; value: QueueRow; indexes: { board: string } };
  tabs: { key: string; value: TabRow };
}

type OpsStore = IDBPObjectStore<QueueDb, ['ops2'], 'ops2', 'readwrite'>;

/** What the queue takes from its surroundings; tests replace any of it. */
export interface QueueEnv {
  factory: IDBFactory | undefined;
  now: () => number;
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  /** Called once with the listener that releases every session when the page goes away. */
  onPageHide: (release: () => void) => void;
}

function browserEnv(): QueueEnv {
  return {
    factory: globalThis.indexedDB,
    now: () => Date.now(),
    setInterval: (run, ms) => globalThis.setInterval(run, ms),
    clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
    onPageHide: (release) => globalThis.addEventListener?.('pagehide', release),
  };
}

/** A random session or process id: a UUID, or a time-and-random form where UUIDs are missing. */
export function newSessionId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') {
    return crypto.randomUUID();
  }
  const word = () => Math.floor(Math.random() * 36 ** 8).toString(36);
  return `tab-${Date.now().toString(36)}-${word()}-${word()}`;
}

/** This page load's process id: a single-instance host treats other processes' sessions as dead. */
const PROCESS_ID = newSessionId();

type Opening = Promise<IDBPDatabase<QueueDb>>;

const opened = new WeakMap<IDBFactory, Opening>();

/** Drops the cached connection, unless a newer one has replaced it meanwhile. */
function forget(factory: IDBFactory, opening: Opening) {
  if (opened.get(factory) === opening) opened.delete(factory);
}

/**
 * Opens (and upgrades) the queue database, once while the connection lives. A failure is not
 * remembered, nor is a connection the browser closed (storage cleared) or that another page asked
 * to give up (a deletion or an upgrade): the next call opens again.
 */
function openQueueDb(factory: IDBFactory): Opening {
  const cached = opened.get(factory);
  if (cached) return cached;
  const request = factory.open(QUEUE_DB, 2);
  request.onupgradeneeded = (event) => {
    const db = wrap(request.result) as unknown as IDBPDatabase<QueueDb>;
    const ops = db.createObjectStore('ops2', { keyPath: ['board', 'tab', 'seq'] });
    ops.createIndex('board', 'board');
    db.createObjectStore('tabs', { keyPath: 'tab' });
    if (event.oldVersion === 1 && request.transaction) {
      void moveLegacyRows(request.result, request.transaction);
    }
  };
  const opening = wrap(request) as unknown as Opening;
  request.addEventListener('success', () => {
    const db = request.result;
    db.addEventListener('close', () => forget(factory, opening));
    db.addEventListener('versionchange', () => {
      db.close();
      forget(factory, opening);
    });
  });
  opened.set(factory, opening);
  opening.catch(() => forget(factory, opening));
  return opening;
}

/** What a transaction throws on a connection that is closing or closed. */
function connectionClosed(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === 'InvalidStateError';
}

/**
 * Runs `work` on the queue database. A connection found closed is opened again and the work
 * runs once more on the new one; every piece of work here may safely run twice.
 */
async function withQueueDb<T>(
  factory: IDBFactory,
  work: (db: IDBPDatabase<QueueDb>) => Promise<T>,
): Promise<T> {
  const opening = openQueueDb(factory);
  try {
    return await work(await opening);
  } catch (error) {
    if (!connectionClosed(error)) throw error;
    forget(factory, opening);
    return work(await openQueueDb(factory));
  }
}

interface LegacyRow {
  board: string;
  seq: number;
  bytes: Uint8Array;
}

// The first version kept one numbering per board. Its rows become a session without a lease, so
// the first session that looks takes them over, ahead of any other dead session. Runs inside
// the upgrade's transaction, which stays open while its requests are pending.
async function moveLegacyRows(db: IDBDatabase, tx: IDBTransaction) {
  const legacy = wrap(tx.objectStore('ops')) as unknown as { getAll(): Promise<LegacyRow[]> };
  const ops = wrap(tx.objectStore('ops2')) as unknown as { put(row: QueueRow): Promise<unknown> };
  for (const row of await legacy.getAll()) {
    const op = decodeOp(row.bytes);
    await ops.put({
      board: row.board,
      tab: LEGACY_TAB,
      seq: row.seq,
      opId: op?.opId ?? '',
      pageId: op?.pageId ?? '',
      bytes: row.bytes,
    });
  }
  db.deleteObjectStore('ops');
}

// Legacy first, then by session, then in each session's order.
function adoptionOrder(a: QueueRow, b: QueueRow): number {
  if (a.tab !== b.tab) {
    if (a.tab === LEGACY_TAB) return -1;
    if (b.tab === LEGACY_TAB) return 1;
    return a.tab < b.tab ? -1 : 1;
  }
  return a.seq - b.seq;
}

const sessionsToRelease = new Set<IndexedDBQueue>();
let pageHideInstalled = false;

export interface IndexedDBQueueOptions {
  tab?: string;
  /** Renew the lease on a timer (default true). */
  beat?: boolean;
  /** Single-instance desktop: a session of another process is dead even with a fresh lease. */
  sole?: boolean;
  proc?: string;
  env?: Partial<QueueEnv>;
}

export class IndexedDBQueue implements QueueStore {
  readonly tab: string;
  private readonly proc: string;
  private readonly sole: boolean;
  private readonly beat: boolean;
  private readonly env: QueueEnv;
  /** This session's operations: their keys and sizes, so settling one never scans the board. */
  private readonly own = new Map<string, { seq: number; size: number }>();
  private total: number | null = null;
  private calls = 0;
  private timer: unknown = null;

  static available(factory: IDBFactory | undefined = globalThis.indexedDB): boolean {
    return factory !== undefined;
  }

  constructor(
    readonly boardId: string,
    options: IndexedDBQueueOptions = {},
  ) {
    this.tab = options.tab ?? newSessionId();
    this.proc = options.proc ?? PROCESS_ID;
    this.sole = options.sole ?? false;
    this.beat = options.beat ?? true;
    this.env = { ...browserEnv(), ...options.env };
    if (this.beat) {
      void this.renew();
      sessionsToRelease.add(this);
      if (!pageHideInstalled) {
        pageHideInstalled = true;
        this.env.onPageHide(() => sessionsToRelease.forEach((queue) => void queue.release()));
      }
    }
  }

  private use<T>(work: (db: IDBPDatabase<QueueDb>) => Promise<T>): Promise<T> {
    const factory = this.env.factory;
    if (!factory) return Promise.reject(new Error('no database in this web view'));
    return withQueueDb(factory, work);
  }

  private key(seq: number): RowKey {
    return [this.boardId, this.tab, seq];
  }

  private async boardRows(db: IDBPDatabase<QueueDb>): Promise<QueueRow[]> {
    return db.getAllFromIndex('ops2', 'board', this.boardId);
  }

  async load(): Promise<Op[]> {
    try {
      return await this.use(async (db) => {
        const rows = await this.boardRows(db);
        const mine = rows.filter((row) => row.tab === this.tab).sort((a, b) => a.seq - b.seq);
        this.own.clear();
        for (const row of mine) {
          this.own.set(row.opId, { seq: row.seq, size: row.bytes.byteLength });
        }
        const ops = mine.map((row) => decodeOp(row.bytes)).filter((op) => op !== null);
        return [...ops, ...(await this.adoptRows(db, rows, mine.at(-1)?.seq ?? 0))];
      });
    } catch {
      return [];
    }
  }

  async adopt(after: bigint): Promise<Op[]> {
    try {
      return await this.use(async (db) => {
        const ownMax = Math.max(0, ...[...this.own.values()].map(({ seq }) => seq));
        return this.adoptRows(db, await this.boardRows(db), Math.max(Number(after), ownMax));
      });
    } catch {
      return [];
    }
  }

  private async liveSessions(db: IDBPDatabase<QueueDb>): Promise<Set<string>> {
    const now = this.env.now();
    const live = (await db.getAll('tabs')).filter(
      (row) => now - row.at < LEASE_DEAD_MS && (!this.sole || row.proc === this.proc),
    );
    return new Set(live.map((row) => row.tab));
  }

  private async adoptRows(db: IDBPDatabase<QueueDb>, rows: QueueRow[], after: number) {
    const live = await this.liveSessions(db);
    const dead = rows.filter((row) => row.tab !== this.tab && !live.has(row.tab));
    const adopted: Op[] = [];
    let seq = after;
    for (const row of dead.sort(adoptionOrder)) {
      const tx = db.transaction('ops2', 'readwrite');
      const op = decodeOp(row.bytes);
      await tx.store.delete([row.board, row.tab, row.seq]);
      if (op) {
        seq += 1;
        const moved = renumbered(op, BigInt(seq));
        await this.writeOwn(tx.store, moved, encodeOp(moved), row.at);
        adopted.push(moved);
      }
      await tx.done;
    }
    if (dead.length > 0) this.total = null;
    return adopted;
  }

  // One row per operation: a renumbered operation replaces its earlier row. Returns the change
  // in stored bytes.
  private async writeOwn(store: OpsStore, op: Op, bytes: Uint8Array, at: number | undefined) {
    const seq = Number(op.clientSeq);
    const previous = this.own.get(op.opId);
    if (previous && previous.seq !== seq) await store.delete(this.key(previous.seq));
    const row: QueueRow = {
      board: this.boardId,
      tab: this.tab,
      seq,
      opId: op.opId,
      pageId: op.pageId,
      bytes,
    };
    if (at !== undefined) row.at = at;
    await store.put(row);
    this.own.set(op.opId, { seq, size: bytes.byteLength });
    return bytes.byteLength - (previous?.size ?? 0);
  }

  async put(op: Op, at = this.env.now()): Promise<void> {
    const bytes = encodeOp(op);
    const delta = await this.use(async (db) => {
      const tx = db.transaction('ops2', 'readwrite');
      const change = await this.writeOwn(tx.store, op, bytes, at);
      await tx.done;
      return change;
    });
    if (this.total !== null) this.total += delta;
  }

  async remove(opId: string): Promise<void> {
    const mine = this.own.get(opId);
    if (mine) {
      await this.use((db) => db.delete('ops2', this.key(mine.seq)));
      this.own.delete(opId);
      if (this.total !== null) this.total -= mine.size;
      return;
    }
    // Settled elsewhere or before a reload: no session holds it any more.
    await this.use((db) => this.deleteRows(db, (row) => row.opId === opId));
  }

  async clear(): Promise<void> {
    await this.use((db) => this.deleteRows(db, (row) => row.tab === this.tab));
    this.own.clear();
  }

  private async deleteRows(db: IDBPDatabase<QueueDb>, doomed: (row: QueueRow) => boolean) {
    const tx = db.transaction('ops2', 'readwrite');
    let cursor = await tx.store.index('board').openCursor(this.boardId);
    while (cursor) {
      if (doomed(cursor.value)) await cursor.delete();
      cursor = await cursor.continue();
    }
    await tx.done;
    this.total = null;
  }

  async bytes(): Promise<number> {
    this.calls += 1;
    if (this.total === null || this.calls % BYTES_RESCAN === 0) {
      try {
        const rows = await this.use((db) => this.boardRows(db));
        this.total = rows.reduce((sum, row) => sum + row.bytes.byteLength, 0);
      } catch {
        // An uncounted queue may be full: never let a read failure lift the limit.
        this.total = null;
        return Infinity;
      }
    }
    return this.total;
  }

  async since(): Promise<number | null> {
    try {
      const times = (await this.use((db) => this.boardRows(db))).flatMap((row) =>
        row.at === undefined ? [] : [row.at],
      );
      return times.length > 0 ? Math.min(...times) : null;
    } catch {
      return null;
    }
  }

  async renew(): Promise<void> {
    if (this.beat && this.timer === null) {
      this.timer = this.env.setInterval(() => void this.writeLease(), LEASE_BEAT_MS);
    }
    await this.writeLease();
  }

  // A failed renewal is ignored: at worst another session takes these operations over and
  // sends them again, which the server ignores by op id.
  private async writeLease() {
    try {
      const lease = { tab: this.tab, at: this.env.now(), proc: this.proc };
      await this.use((db) => db.put('tabs', lease));
    } catch {
      // see above
    }
  }

  async release(): Promise<void> {
    if (this.timer !== null) this.env.clearInterval(this.timer);
    this.timer = null;
    try {
      await this.use((db) => db.delete('tabs', this.tab));
    } catch {
      // the lease then simply runs out
    }
  }
}

async function allRows(factory: IDBFactory | undefined): Promise<QueueRow[]> {
  if (!factory) return [];
  return withQueueDb(factory, (db) => db.getAll('ops2'));
}

/** One summary per board with stored operations, over every session; empty on any failure. */
export async function queueSummary(
  factory: IDBFactory | undefined = globalThis.indexedDB,
): Promise<QueueSummary[]> {
  try {
    const boards = new Map<string, { ops: number; pageIds: Set<string> }>();
    for (const row of await allRows(factory)) {
      const board = boards.get(row.board) ?? { ops: 0, pageIds: new Set<string>() };
      board.ops += 1;
      if (row.pageId) board.pageIds.add(row.pageId);
      boards.set(row.board, board);
    }
    return [...boards].map(([boardId, { ops, pageIds }]) => ({
      boardId,
      ops,
      pageIds: [...pageIds],
    }));
  } catch {
    return [];
  }
}

/** Deletes every row of the boards `keep` rejects; returns the boards that still have rows. */
export async function pruneQueued(
  keep: (boardId: string) => boolean,
  factory: IDBFactory | undefined = globalThis.indexedDB,
): Promise<string[]> {
  try {
    if (!factory) return [];
    return await withQueueDb(factory, async (db) => {
      const tx = db.transaction('ops2', 'readwrite');
      const kept = new Set<string>();
      let cursor = await tx.store.openCursor();
      while (cursor) {
        if (keep(cursor.value.board)) kept.add(cursor.value.board);
        else await cursor.delete();
        cursor = await cursor.continue();
      }
      await tx.done;
      return [...kept];
    });
  } catch {
    return [];
  }
}
