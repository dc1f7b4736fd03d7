// A bare page that drives one board's sync the way the app does (its addresses, token, headers
// and durable queue), so the browser tests can write on a board before any board screen exists.
// The tests call `window.boardLab` through the page.

import { nextZKey, ObjectType, ops, type BObject } from '@veltra/classroom-kit/board';
import { BoardEngine, type BoardNotice } from '@veltra/classroom-kit/engine';
import { attachBoardInput, boxToBoard } from '@veltra/classroom-kit/input';
import { BoardCanvas } from '@veltra/classroom-kit/render';
import { queueSummary } from '@veltra/classroom-kit/queue';
import type { BoardSync, SyncState } from '@veltra/classroom-kit/sync';

import { openBoardSync } from '../../src/lib/board-sync';
import { mountRail } from './rail';

let sync: BoardSync | null = null;
let engine: BoardEngine | null = null;
const notices: BoardNotice[] = [];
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
  /**
   * Opens the board with its engine, its 2D layers and the pointer router on `#board`, once the
   * sync is online (the page list comes from the sync, as no board query runs here).
   */
  async drawOn(boardId: string, uid: string): Promise<void> {
    lab.open(boardId);
    const board = current();
    await new Promise<void>((resolve) => {
      const stop = board.subscribe((state) => {
        if (state.status !== 'online') return;
        stop();
        resolve();
      });
    });
    const pageId = board.getState().currentPageId;
    engine = new BoardEngine({
      sync: board,
      viewer: { id: uid, isTeacher: false },
      initial: {
        id: boardId,
        pages: [{ id: pageId, idx: 0, deleted: false }],
        currentPageId: pageId,
      },
      onNotice: (notice) => notices.push(notice),
    });
    engine.bind();
    const host = document.getElementById('board');
    if (!host) throw new Error('no #board');
    new BoardCanvas(host, engine);
    attachBoardInput(host, engine, { toBoard: boxToBoard(host) });
    const rail = document.getElementById('rail');
    if (rail) mountRail(rail, engine);
  },
  /** The open engine's view: objects on its page and the notices raised. */
  engineState(): {
    objects: number;
    canUndo: boolean;
    notices: string[];
    loaded: string;
    tool: string;
  } {
    const state = engine?.getState();
    return {
      tool: state?.tool ?? '',
      objects: engine?.page()?.objects.size ?? 0,
      canUndo: state?.canUndo ?? false,
      notices: notices.map((n) => n.key),
      loaded: state?.viewLoad ?? 'none',
    };
  },
  undo(): void {
    engine?.undoOnce();
  },
  stop(): void {
    engine?.dispose();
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
