import 'fake-indexeddb/auto';

import { create } from '@bufbuild/protobuf';
import { IDBFactory } from 'fake-indexeddb';
import { IndexedDBQueue, queueSummary } from '@veltra/classroom-kit/queue';
import { beforeEach, describe, expect, it } from 'vitest';
import { OpSchema } from '../../../packages/classroom-kit/src/board/generated/veltra/collab/v1/op_pb';
import { hostOpMirror } from '../op-mirror';
import { fakeHost, type FakeHost } from '../shell/fake-host';
import { memoryStorage } from '../testing/memory-storage';
import {
  BOARD_SESSIONS_KEY,
  boardSessions,
  kitBoardQueue,
  settleOfflineBoards,
  type OfflineBoardQueue,
} from './board-queue';

// The board kit's real queue on an in-memory database. The desktop host's mirror is faked at its
// bridge: the real host's side runs in the host's own tests.

const sessions = { 'b-ended': 's-ended', 'b-missing': 's-yesterday', 'b-open': 's-open' };
const ALL = ['b-ended', 'b-missing', 'b-open', 'own'];

let factory: IDBFactory;
let host: FakeHost;
let mirrored: Set<string>;

async function queueWork(board: string): Promise<void> {
  const queue = new IndexedDBQueue(board, {
    beat: false,
    env: {
      factory,
      setInterval: () => 0,
      clearInterval: () => undefined,
      onPageHide: () => undefined,
    },
  });
  await queue.renew();
  await queue.put(create(OpSchema, { opId: `${board}-1`, clientSeq: 1n, pageId: 'p1' }));
}

const queued = async () => (await queueSummary(factory)).map(({ boardId }) => boardId).sort();

const entry = (state: string, sessionId: string | null) => ({ entry: { state, sessionId } });

describe('settleOfflineBoards over the kit queue', () => {
  beforeEach(async () => {
    factory = new IDBFactory();
    for (const board of ALL) await queueWork(board);
    mirrored = new Set(ALL);
    host = fakeHost();
    host.handlers.set('queue_boards', () => [...mirrored]);
    host.handlers.set('queue_clear', (args) => void mirrored.delete(String(args?.board)));
  });

  it('throws away only the work of a class today’s list shows ended, here and in the mirror', async () => {
    const queue = kitBoardQueue(hostOpMirror(host), factory);
    const lessons = [entry('ENDED', 's-ended'), entry('OPEN', 's-open')];
    expect(await settleOfflineBoards(queue, sessions, lessons)).toBe(true);
    expect(await queued()).toEqual(['b-missing', 'b-open', 'own']);
    expect([...mirrored].sort()).toEqual(['b-missing', 'b-open', 'own']);
  });

  it.each([
    ['an empty list (a stale or cut-short schedule, a parent’s view)', []],
    ['a class crossing midnight, missing from today', [entry('OPEN', 's-open')]],
    ['an open class without a session', [entry('OPEN', null)]],
    ['a class nobody opened', [entry('ENDED', null)]],
    ['a session both ended and live', [entry('ENDED', 's-ended'), entry('OPEN', 's-ended')]],
  ])('keeps every board’s work for %s', async (_name, lessons) => {
    const queue = kitBoardQueue(hostOpMirror(host), factory);
    expect(await settleOfflineBoards(queue, sessions, lessons)).toBe(true);
    expect(await queued()).toEqual(ALL);
    expect(mirrored.size).toBe(ALL.length);
  });

  it('asks the server about sessions today’s list does not show, and trusts only a yes', async () => {
    const queue = kitBoardQueue(hostOpMirror(host), factory);
    const asked: string[] = [];
    const endedOnServer = (sessionId: string) => {
      asked.push(sessionId);
      if (sessionId === 's-ended') return Promise.reject(new Error('offline'));
      return Promise.resolve(sessionId === 's-yesterday');
    };
    const lessons = [entry('OPEN', 's-open')];
    expect(await settleOfflineBoards(queue, sessions, lessons, endedOnServer)).toBe(true);
    expect(asked.sort()).toEqual(['s-ended', 's-yesterday']);
    expect(await queued()).toEqual(['b-ended', 'b-open', 'own']);
    expect([...mirrored].sort()).toEqual(['b-ended', 'b-open', 'own']);
  });

  it('stops reminding once the server confirms every waiting class is over', async () => {
    const queue = kitBoardQueue(null, factory);
    const lessons = [entry('ENDED', 's-open')];
    expect(await settleOfflineBoards(queue, sessions, lessons, () => Promise.resolve(true))).toBe(
      false,
    );
    expect(await queued()).toEqual(['own']);
  });

  it('never throws away the student’s own work, and reminds of class boards only', async () => {
    const queue = kitBoardQueue(null, factory);
    const lessons = [
      entry('ENDED', 's-ended'),
      entry('ENDED', 's-yesterday'),
      entry('ENDED', 's-open'),
    ];
    expect(await settleOfflineBoards(queue, sessions, lessons)).toBe(false);
    expect(await queued()).toEqual(['own']);
  });

  it('counts a board only the mirror still holds as waiting', async () => {
    factory = new IDBFactory();
    mirrored = new Set(['b-open']);
    const queue = kitBoardQueue(hostOpMirror(host), factory);
    expect(await settleOfflineBoards(queue, sessions, [])).toBe(true);
  });

  it.each([
    [
      'reading',
      { boards: () => Promise.reject(new Error('db')), discard: () => Promise.resolve() },
    ],
    [
      'discarding',
      { boards: () => Promise.resolve(ALL), discard: () => Promise.reject(new Error('db')) },
    ],
  ] satisfies [string, OfflineBoardQueue][])(
    'shows no reminder when %s the queue fails',
    async (_name, queue) => {
      expect(await settleOfflineBoards(queue, sessions, [entry('ENDED', 's-ended')])).toBe(false);
    },
  );
});

describe('boardSessions', () => {
  it.each([
    ['a map', JSON.stringify({ b1: 's1', b2: 7, b3: '' }), { b1: 's1' }],
    ['broken JSON', '{', {}],
    ['a list', '["s1"]', {}],
  ])('reads %s', (_name, stored, expected) => {
    expect(boardSessions(() => memoryStorage({ [BOARD_SESSIONS_KEY]: stored }))).toEqual(expected);
  });

  it('reads nothing without storage', () => {
    expect(boardSessions(() => null)).toEqual({});
  });
});
