export { parseMirrored } from './mirror';
export type { MirroredOp, QueueMirror } from './mirror';
export { QUEUE_MAX_BYTES, byClientSeq } from './store';
export type { QueueStore, QueueSummary } from './store';
export { MemoryQueue } from './memory';
export {
  BYTES_RESCAN,
  IndexedDBQueue,
  LEASE_BEAT_MS,
  LEASE_DEAD_MS,
  LEGACY_TAB,
  QUEUE_DB,
  newSessionId,
  pruneQueued,
  queueSummary,
} from './indexeddb';
export type { IndexedDBQueueOptions, QueueEnv } from './indexeddb';
export { MirroredQueue } from './mirrored';
export { defaultQueue } from './default';
export type { DefaultQueueOptions } from './default';
