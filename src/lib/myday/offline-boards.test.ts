import { describe, expect, it } from 'vitest';
import { discardableBoards } from './offline-boards';

describe('discardableBoards', () => {
  const boards = { b1: 'ended', b2: 'yesterday', b3: 'open' };

  it('discards only boards whose session today’s list shows ended', () => {
    const lessons = [
      { entry: { state: 'ENDED', sessionId: 'ended' } },
      { entry: { state: 'OPEN', sessionId: 'open' } },
    ];
    expect(discardableBoards(boards, lessons)).toEqual(['b1']);
  });

  it.each([
    ['an empty list', []],
    ['an open class without a session', [{ entry: { state: 'OPEN', sessionId: null } }]],
    ['an ended class without a session', [{ entry: { state: 'ENDED', sessionId: null } }]],
  ])('keeps every board for %s', (_name, lessons) => {
    expect(discardableBoards(boards, lessons)).toEqual([]);
  });

  it('keeps a board whose session is live in another lesson of the list', () => {
    const lessons = [
      { entry: { state: 'ENDED', sessionId: 'ended' } },
      { entry: { state: 'OPEN', sessionId: 'ended' } },
    ];
    expect(discardableBoards(boards, lessons)).toEqual([]);
  });
});
