import { describe, expect, it, vi } from 'vitest';

import { pb } from '@veltra/classroom-kit/board';
import type { SyncHandlers, SyncState } from '@veltra/classroom-kit/sync';

type RejectReason = pb.RejectReason;

import type { BoardFieldsFragment } from '../../generated/gql/graphql';
import { flushPendingWork, type DrainDeps } from './pending-work';

/** A board sync stand-in whose state the test moves by hand. */
function fakeSync() {
  let state = { status: 'idle', pending: 2, boardClosed: false } as SyncState;
  const listeners = new Set<(s: SyncState) => void>();
  let handlers: Partial<SyncHandlers> = {};
  return {
    start: vi.fn(() => set({ status: 'connecting' })),
    attach: (next: Partial<SyncHandlers>) => void (handlers = next),
    /** The server refuses a queued operation. */
    reject: (reason: RejectReason) => handlers.onReject?.('op', reason, 1, null),
    stop: vi.fn(),
    getState: () => state,
    subscribe: (cb: (s: SyncState) => void) => {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
    set,
  };
  function set(change: Partial<SyncState>) {
    state = { ...state, ...change };
    for (const cb of [...listeners]) cb(state);
  }
}

function setup(boards: Record<string, Partial<BoardFieldsFragment> | null>) {
  const syncs = new Map<string, ReturnType<typeof fakeSync>>();
  const timers: (() => void)[] = [];
  const discard = vi.fn<DrainDeps['discard']>(() => Promise.resolve());
  const deps: DrainDeps = {
    boards: () => Promise.resolve(Object.keys(boards)),
    readBoard: (id) => {
      const board = boards[id];
      return board
        ? Promise.resolve({ id, ...board } as BoardFieldsFragment)
        : Promise.reject(new Error('503'));
    },
    open: (board) => {
      const sync = fakeSync();
      syncs.set(board.id, sync);
      return sync;
    },
    discard,
    setTimeout: (run) => timers.push(run),
    clearTimeout: () => undefined,
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { deps, discard, syncs, timers, settle };
}

describe('flushPendingWork', () => {
  it('sends each readable board until nothing is pending, and skips the unreadable', async () => {
    const { deps, syncs, settle } = setup({ b1: {}, b2: null });
    const flushed = flushPendingWork(deps);
    await settle();
    expect([...syncs.keys()]).toEqual(['b1']);
    const sync = syncs.get('b1');
    sync?.set({ status: 'online', pending: 1 });
    expect(sync?.stop).not.toHaveBeenCalled();
    sync?.set({ pending: 0 });
    await flushed;
    expect(sync?.stop).toHaveBeenCalledOnce();
  });

  it('drops the work of a board whose lesson is over instead of sending it', async () => {
    const { deps, discard, syncs } = setup({ b1: { closedAt: '2026-12-14T09:00:00Z' } });
    await flushPendingWork(deps);
    expect(syncs.size).toBe(0);
    expect(discard).toHaveBeenCalledWith(['b1']);
  });

  it('drops the work when the server answers that the board is closed', async () => {
    const { deps, discard, syncs, settle } = setup({ b1: {} });
    const flushed = flushPendingWork(deps);
    await settle();
    syncs.get('b1')?.set({ status: 'online', boardClosed: true });
    await flushed;
    expect(discard).toHaveBeenCalledWith(['b1']);
  });

  it('drops the work when the server refuses it because the class ended, and only then', async () => {
    const { deps, discard, syncs, settle } = setup({ b1: {} });
    const flushed = flushPendingWork(deps);
    await settle();
    const sync = syncs.get('b1');
    sync?.set({ status: 'online' });
    sync?.reject(pb.RejectReason.NO_PERMISSION);
    await settle();
    expect(discard).not.toHaveBeenCalled();
    sync?.reject(pb.RejectReason.BOARD_CLOSED);
    sync?.reject(pb.RejectReason.BOARD_CLOSED);
    await flushed;
    expect(discard.mock.calls).toEqual([[['b1']]]);
    expect(sync?.stop).toHaveBeenCalledOnce();
  });

  it('gives up after the drain time, and never drains one board twice at once', async () => {
    const { deps, syncs, timers, settle } = setup({ b1: {} });
    const first = flushPendingWork(deps);
    await settle();
    await flushPendingWork(deps);
    expect(syncs.size).toBe(1);
    timers[0]?.();
    await first;
    expect(syncs.get('b1')?.stop).toHaveBeenCalledOnce();
  });
});
