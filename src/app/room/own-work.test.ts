import type { SyncState } from '@veltra/classroom-kit/sync';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { drainWork } from './own-work';

type Drainable = Pick<SyncState, 'status' | 'pending'>;

/** A connection's state holder; the sync itself needs a server, this needs only its state. */
function fakeSync(first: Drainable) {
  let state = first;
  const subscribers = new Set<(s: SyncState) => void>();
  const sync = {
    stopped: 0,
    getState: () => state as SyncState,
    subscribe: (cb: (s: SyncState) => void) => {
      subscribers.add(cb);
      return () => subscribers.delete(cb);
    },
    stop: () => {
      sync.stopped += 1;
    },
    set(next: Drainable) {
      state = next;
      subscribers.forEach((cb) => cb(state as SyncState));
    },
  };
  return sync;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('drainWork', () => {
  it('stops at once when nothing is left to send', () => {
    const sync = fakeSync({ status: 'online', pending: 0 });
    drainWork(sync);
    expect(sync.stopped).toBe(1);
  });

  it('keeps 3 operations waiting offline for 120 s, then stops once', () => {
    const sync = fakeSync({ status: 'offline', pending: 3 });
    drainWork(sync);
    vi.advanceTimersByTime(119_999);
    expect(sync.stopped).toBe(0);
    vi.advanceTimersByTime(1);
    expect(sync.stopped).toBe(1);
    sync.set({ status: 'online', pending: 0 });
    expect(sync.stopped).toBe(1);
  });

  it.each([
    ['sent everything', { status: 'online', pending: 0 }],
    ['closed', { status: 'closed', pending: 3 }],
  ] as const)('stops when the connection has %s', (_name, end) => {
    const sync = fakeSync({ status: 'connecting', pending: 3 });
    drainWork(sync);
    sync.set({ status: 'online', pending: 1 });
    expect(sync.stopped).toBe(0);
    sync.set(end);
    vi.advanceTimersByTime(120_000);
    expect(sync.stopped).toBe(1);
  });
});
