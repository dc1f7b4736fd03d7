import { describe, expect, it } from 'vitest';
import {
  FOCUS_OFFLINE_UNLOCK_MS,
  INITIAL_LINK_WATCH,
  msUntilOfflineUnlock,
  nextLinkWatch,
  type LinkWatch,
} from './link-watch';

const down = (downSince: number, unlocked = false): LinkWatch => ({ downSince, unlocked });

describe('nextLinkWatch', () => {
  it.each([
    {
      name: 'healthy stays initial',
      watch: INITIAL_LINK_WATCH,
      healthy: true,
      now: 5,
      next: INITIAL_LINK_WATCH,
    },
    {
      name: 'first failure starts the outage',
      watch: INITIAL_LINK_WATCH,
      healthy: false,
      now: 1000,
      next: down(1000),
    },
    {
      name: 'later failures keep its start',
      watch: down(1000),
      healthy: false,
      now: 30_000,
      next: down(1000),
    },
    {
      name: 'one ms short of a minute',
      watch: down(1000),
      healthy: false,
      now: 60_999,
      next: down(1000),
    },
    {
      name: 'a full minute unlocks',
      watch: down(1000),
      healthy: false,
      now: 61_000,
      next: down(1000, true),
    },
    {
      name: 'unlocked stays unlocked',
      watch: down(1000, true),
      healthy: false,
      now: 1000,
      next: down(1000, true),
    },
    {
      name: 'health ends the outage',
      watch: down(1000, true),
      healthy: true,
      now: 90_000,
      next: INITIAL_LINK_WATCH,
    },
  ])('$name', ({ watch, healthy, now, next }) => {
    expect(nextLinkWatch(watch, healthy, now)).toEqual(next);
  });

  it('returns the same object while healthy, so nothing downstream sees a change', () => {
    expect(nextLinkWatch(INITIAL_LINK_WATCH, true, 1)).toBe(INITIAL_LINK_WATCH);
  });
});

describe('msUntilOfflineUnlock', () => {
  it.each([
    { name: 'healthy', watch: INITIAL_LINK_WATCH, now: 0, ms: null },
    { name: 'just down', watch: down(1000), now: 1000, ms: FOCUS_OFFLINE_UNLOCK_MS },
    { name: 'half way', watch: down(1000), now: 31_000, ms: 30_000 },
    { name: 'overdue', watch: down(1000), now: 99_000, ms: 0 },
    { name: 'already unlocked', watch: down(1000, true), now: 2000, ms: null },
  ])('$name', ({ watch, now, ms }) => {
    expect(msUntilOfflineUnlock(watch, now)).toBe(ms);
  });
});
