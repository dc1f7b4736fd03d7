import { IndexedDBQueue } from './indexeddb';
import { MemoryQueue } from './memory';
import type { QueueMirror } from './mirror';
import { MirroredQueue } from './mirrored';
import type { QueueStore } from './store';

export interface DefaultQueueOptions {
  /** Running as the single instance of a desktop app: other processes' sessions are dead. */
  sole?: boolean;
  /** The desktop host's durable copy; none in a browser. */
  mirror?: QueueMirror | null;
  factory?: IDBFactory;
}

/** The durable queue where the web view has a database, else one in memory; mirrored when asked. */
export function defaultQueue(boardId: string, options: DefaultQueueOptions = {}): QueueStore {
  const factory = options.factory ?? globalThis.indexedDB;
  const inner: QueueStore = IndexedDBQueue.available(factory)
    ? new IndexedDBQueue(boardId, { sole: options.sole ?? false, env: { factory } })
    : new MemoryQueue();
  return options.mirror ? new MirroredQueue(boardId, inner, options.mirror) : inner;
}
