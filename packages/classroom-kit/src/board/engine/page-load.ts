// Loading one page: its snapshot, then its history from the snapshot on, read to the head. A page
// is either complete or reported as failed; it never shows as ready with operations missing.

import { fromBinary } from '@bufbuild/protobuf';

import {
  GetOpsResponseSchema,
  PageSnapshotSchema,
  type GetOpsResponse,
  type PageSnapshot,
} from '../generated/veltra/collab/v1/collab_pb';
import { addOwnerOf, applyToPage } from '../apply';
import { newPage, type PageState } from '../model';
import { fromProtoObject } from '../props';

export const HISTORY_PAGE = 500;

export interface PageSource {
  loadSnapshot(pageId: string): Promise<PageSnapshot>;
  loadOps(since: number, limit: number, pageId?: string): Promise<GetOpsResponse>;
}

/** The two history readers of a board as bytes (what the app's HTTP fetchers return). */
export interface ByteFetchers {
  fetchOps: (since: number, limit: number, pageId?: string) => Promise<Uint8Array>;
  fetchSnapshot: (pageId: string) => Promise<Uint8Array>;
}

export function pageSourceOf({ fetchOps, fetchSnapshot }: ByteFetchers): PageSource {
  return {
    loadSnapshot: async (id) => fromBinary(PageSnapshotSchema, await fetchSnapshot(id)),
    loadOps: async (since, limit, id) =>
      fromBinary(GetOpsResponseSchema, await fetchOps(since, limit, id)),
  };
}

export interface LoadedPage {
  page: PageState;
  /** Object id → the uid that owns it. */
  owners: Map<string, string>;
}

export class HistoryStalled extends Error {
  constructor(pageId: string, seq: number) {
    super(`history of page ${pageId} stopped at ${seq} before its head`);
    this.name = 'HistoryStalled';
  }
}

function fromSnapshot(snapshot: PageSnapshot): LoadedPage {
  const page = newPage(Number(snapshot.seq));
  const owners = new Map<string, string>();
  for (const wire of snapshot.objects) {
    const o = fromProtoObject(wire);
    page.objects.set(o.id, o);
    if (wire.uid !== '') owners.set(o.id, wire.uid);
  }
  const view = snapshot.view;
  if (view && view.zoom !== 0) page.view = { x: view.x, y: view.y, zoom: view.zoom };
  return { page, owners };
}

/**
 * The page as the server holds it now. Each round of history must move forward while the server
 * says more follows; a round that does not is a failure, never a silent stop.
 */
export async function loadPageState(source: PageSource, pageId: string): Promise<LoadedPage> {
  const loaded = fromSnapshot(await source.loadSnapshot(pageId));
  const { page, owners } = loaded;
  for (;;) {
    const since = page.seq;
    const answer = await source.loadOps(since, HISTORY_PAGE, pageId);
    let last = since;
    for (const { seq, op, uid } of answer.ops) {
      last = Math.max(last, Number(seq));
      if (!op || op.pageId !== pageId || Number(seq) <= page.seq) continue;
      applyToPage(page, op, uid, seq);
      if (op.kind.case === 'addObject' && op.kind.value.object) {
        owners.set(op.kind.value.object.id, addOwnerOf(op, uid));
      }
    }
    page.seq = Math.max(page.seq, last);
    if (!answer.more) return loaded;
    if (page.seq <= since) throw new HistoryStalled(pageId, page.seq);
  }
}
