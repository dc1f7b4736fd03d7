export { parseMirrored } from './mirror';
export type { MirroredOp, QueueMirror } from './mirror';
