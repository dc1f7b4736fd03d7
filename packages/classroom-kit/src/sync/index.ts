export * from './constants';
export { BoardSync } from './board-sync';
export type { SocketFactory, SocketLike, SyncClock, SyncEnv, Timers } from './env';
export {
  frameOfPb,
  inkOf,
  linkOf,
  mergeLink,
  newOpId,
  permOf,
  showcaseOf,
  stageOf,
} from './helpers';
export type * from './types';
