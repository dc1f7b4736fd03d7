import { describe, expect, it } from 'vitest';
import { isGoneError, lobbyCheckOf } from './lobby-checks';

describe('lobbyCheckOf', () => {
  it.each([
    ['no data', undefined, 'waiting'],
    ['no entry', null, 'gone'],
    ['a locked room', { session: { roomLocked: true, waitingCount: 3 } }, 'expired'],
    ['an empty waiting list', { session: { roomLocked: false, waitingCount: 0 } }, 'expired'],
    ['still waiting', { session: { roomLocked: false, waitingCount: 2 } }, 'waiting'],
    ['no session yet', { session: null }, 'waiting'],
  ])('%s → %s', (_name, entry, check) => {
    expect(lobbyCheckOf(entry)).toBe(check);
  });
});

describe('isGoneError', () => {
  it.each([
    ['ROOM_FORBIDDEN', true],
    ['SCOPE_SESSION_MISMATCH', true],
    ['LINK_EXPIRED', false],
    [null, false],
  ])('%j → %s', (reason, gone) => {
    expect(isGoneError(reason)).toBe(gone);
  });
});
