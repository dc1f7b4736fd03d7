// The desktop host's operation mirror as the outgoing board queue sees it. Outside the host there
// is no mirror: the browser edition keeps its queue in the page's database alone.

import { parseMirrored, type QueueMirror } from '@veltra/classroom-kit/queue';

import type { VeltraHostBridge } from '../host-bridge';

export interface HostOpMirror extends QueueMirror {
  /** Boards that still have mirrored operations. */
  boards(): Promise<string[]>;
}

export function hostOpMirror(host: VeltraHostBridge): HostOpMirror {
  return {
    async put(board, op, bytes, at) {
      const headers = { 'x-board': board, 'x-op': op, 'x-at': String(Math.max(0, Math.round(at))) };
      await host.invoke('queue_put', bytes, { headers });
    },
    async remove(board, op) {
      await host.invoke('queue_remove', { board, op });
    },
    async clear(board) {
      await host.invoke('queue_clear', { board });
    },
    async load(board) {
      const raw = await host.invoke('queue_load', { board });
      return parseMirrored(raw instanceof ArrayBuffer ? new Uint8Array(raw) : new Uint8Array());
    },
    async boards() {
      const listed = await host.invoke('queue_boards');
      return Array.isArray(listed) ? listed.filter((b): b is string => typeof b === 'string') : [];
    },
  };
}

export const OP_MIRROR: HostOpMirror | null =
  typeof window !== 'undefined' && window.__VELTRA_HOST__
    ? hostOpMirror(window.__VELTRA_HOST__)
    : null;

/** The mirrored boards, or none when there is no mirror or it cannot be read. */
export async function mirroredBoards(mirror: HostOpMirror | null = OP_MIRROR): Promise<string[]> {
  if (!mirror) return [];
  try {
    return await mirror.boards();
  } catch {
    return [];
  }
}

/** Clears every mirrored board that `keep` rejects (failures ignored); returns the boards kept. */
export async function pruneMirror(
  keep: (board: string) => boolean,
  mirror: HostOpMirror | null = OP_MIRROR,
): Promise<string[]> {
  if (!mirror) return [];
  const boards = await mirroredBoards(mirror);
  const dropped = boards.filter((board) => !keep(board));
  await Promise.all(dropped.map((board) => mirror.clear(board).catch(() => undefined)));
  return boards.filter(keep);
}
