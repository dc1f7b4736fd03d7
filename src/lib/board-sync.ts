// The app's side of a board's sync: the addresses, the signed-in token, the app's request headers
// for history and snapshots, and the durable queue, mirrored on disk inside the desktop host.

import { defaultQueue, type QueueStore } from '@veltra/classroom-kit/queue';
import { BoardSync, type SyncInitial, type SyncOptions } from '@veltra/classroom-kit/sync';

import { withRequestId } from '../api/client/request-id';
import { OP_MIRROR, type HostOpMirror } from './op-mirror';
import {
  COLLAB_HTTP,
  COLLAB_URL,
  collabProtocols,
  getDeviceKey,
  getToken,
  IN_DESKTOP_HOST,
} from './shell';

export interface CollabHttpDeps {
  base: string;
  getToken: () => Promise<string | null>;
  getDeviceKey: () => Promise<string>;
  fetch: typeof globalThis.fetch;
}

const appCollabHttp = (): CollabHttpDeps => ({
  base: COLLAB_HTTP,
  getToken,
  getDeviceKey,
  fetch: (input, init) => globalThis.fetch(input, init),
});

/** The two history readers of one board, with the same headers as every other request. */
export function collabFetchers(
  boardId: string,
  deps: CollabHttpDeps = appCollabHttp(),
): Pick<SyncOptions, 'fetchOps' | 'fetchSnapshot'> {
  const board = `${deps.base}/boards/${encodeURIComponent(boardId)}`;
  async function get(url: string): Promise<Uint8Array> {
    const [token, deviceKey] = await Promise.all([
      deps.getToken(),
      deps.getDeviceKey().catch(() => ''),
    ]);
    const headers = withRequestId({ 'X-Requested-With': 'veltra' });
    if (token) headers.Authorization = `Bearer ${token}`;
    if (deviceKey) headers['X-Veltra-Device'] = deviceKey;
    const response = await deps.fetch(url, { headers, credentials: 'omit' });
    if (!response.ok) throw new Error(`collab ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  }
  return {
    fetchOps: (since, limit, pageId) =>
      get(
        `${board}/ops?since=${since}&limit=${limit}` +
          (pageId ? `&page=${encodeURIComponent(pageId)}` : ''),
      ),
    fetchSnapshot: (pageId) => get(`${board}/pages/${encodeURIComponent(pageId)}/snapshot`),
  };
}

export interface OpenBoardOptions {
  initial?: SyncInitial;
  /** Defaults to the host's mirror inside the desktop app, none in a browser. */
  mirror?: HostOpMirror | null;
  /** Defaults to the board's durable queue. */
  queue?: QueueStore;
  /** Child boards: the shared board's last applied seq. */
  stageBaseSeq?: () => number;
}

/** A sync for one board, not started yet. */
export function openBoardSync(boardId: string, options: OpenBoardOptions = {}): BoardSync {
  const mirror = options.mirror === undefined ? OP_MIRROR : options.mirror;
  return new BoardSync({
    boardId,
    url: COLLAB_URL,
    protocols: collabProtocols,
    ...collabFetchers(boardId),
    ...(options.initial ? { initial: options.initial } : {}),
    ...(options.stageBaseSeq ? { stageBaseSeq: options.stageBaseSeq } : {}),
    // The desktop app runs as a single instance, so no other process can hold a live session.
    queue: options.queue ?? defaultQueue(boardId, { sole: IN_DESKTOP_HOST, mirror }),
  });
}
