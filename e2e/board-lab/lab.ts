// A bare page that drives one board's sync the way the app does (its addresses, token, headers
// and durable queue), so the browser tests can write on a board before any board screen exists.
// The tests call `window.boardLab` through the page.

import { nextZKey, ObjectType, ops, type BObject } from '@veltra/classroom-kit/board';
import { queueSummary } from '@veltra/classroom-kit/queue';
import type { BoardSync, SyncState } from '@veltra/classroom-kit/sync';

import { openBoardSync } from '../../src/lib/board-sync';

let sync: BoardSync | null = null;
/** Seqs at which each op id was delivered to this page. */
const deliveries = new Map<string, number[]>();

function current(): BoardSync {
  if (!sync) throw new Error('no board is open');
  return sync;
}

function stroke(n: number): BObject {
  return {
    id: crypto.randomUUID(),
    type: ObjectType.STROKE,
    groupId: '',
    zKey: nextZKey(null, Date.now()),
    props: { points: [n * 10, 0, n * 10 + 100, 300], color: 'black', size: 3 },
  };
}

const lab = {
  open(boardId: string): void {
    sync = openBoardSync(boardId);
    sync.listen(({ op, seq }) => {
      deliveries.set(op.opId, [...(deliveries.get(op.opId) ?? []), seq]);
    });
    sync.subscribe((state) => {
      const status = document.getElementById('status');
      if (status) status.textContent = state.status;
    });
    sync.start();
  },
  /** Draws `count` strokes on the current page; their op ids. */
  draw(count: number): string[] {
    const board = current();
    const pageId = board.getState().currentPageId;
    return Array.from({ length: count }, (_, n) => board.send(ops.addObject(pageId, stroke(n))));
  },
  state(): Pick<SyncState, 'status' | 'pending' | 'lastSeq' | 'headSeq' | 'currentPageId'> {
    const { status, pending, lastSeq, headSeq, currentPageId } = current().getState();
    return { status, pending, lastSeq, headSeq, currentPageId };
  },
  /** How many times each of the given op ids was delivered. */
  seen(opIds: string[]): number[] {
    return opIds.map((opId) => deliveries.get(opId)?.length ?? 0);
  },
  /** Operations of the open board that the page's database holds. */
  async stored(): Promise<number> {
    const boardId = current().boardId;
    return (await queueSummary()).find((board) => board.boardId === boardId)?.ops ?? 0;
  },
  async settled(opIds: string[]): Promise<boolean[]> {
    const outcomes = await Promise.all(opIds.map((opId) => current().whenSettled(opId)));
    return outcomes.map((outcome) => outcome.ok);
  },
  stop(): void {
    sync?.stop();
  },
};

declare global {
  interface Window {
    boardLab: typeof lab;
  }
}
window.boardLab = lab;
// As a board screen does when it goes away: the queue's session is let go at once, so that the
// next page may take over what is still unsent.
window.addEventListener('pagehide', () => lab.stop());
