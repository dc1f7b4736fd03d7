import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useLobby } from '../lobby-store';
import { followSeatStep, followStep, leaveWaiting, showNotice } from './entrance';
import { FRESH_MEDIA, useRoomStore } from './room-store';
import type { RoomJoin, Step } from './steps';

const order: string[] = [];
vi.mock('../focus', () => ({
  appCapabilities: () => Promise.resolve([]),
  unlockAll: () => {
    order.push('unlock');
    return Promise.resolve();
  },
}));
vi.mock('../realtime', () => ({
  holdSessionWatch: (id: string) => {
    order.push(`watch ${id}`);
    return () => undefined;
  },
}));
vi.mock('../other-tabs', () => ({
  announceJoin: (key: string) => order.push(`tabs ${key}`),
  roomTabKey: (subjectId: string) => `room:${subjectId}`,
}));

const join = {
  connection: { url: '/edu/media', token: 'jwt' },
  session: { id: 'ses-1' },
} as RoomJoin;
const notice = { sessionId: 'ses-1', subject: 'Toán', className: '4A' };
const go = (to: string) => {
  const { joins, notices } = useRoomStore.getState();
  const { lobbies, blocks } = useLobby.getState();
  order.push(
    `go ${to} join=${'sub-1' in joins} notice=${'sub-1' in notices} lobby=${'sub-1' in lobbies} block=${'sub-1' in blocks}`,
  );
};

beforeEach(() => {
  order.length = 0;
  useLobby.setState({ lobbies: {}, blocks: {} });
  useRoomStore.setState({ media: FRESH_MEDIA, joins: {}, notices: {} });
});

describe('the ways in and out keep their order', () => {
  it('a seat: other tabs hear first, the class stays watched; notice and block go after the class shows', async () => {
    useRoomStore.getState().setNotice('sub-1', { ...notice, kind: 'lost', lostAt: null });
    useLobby.getState().setBlock('sub-1', 'REMOVED');
    expect(await followStep({ kind: 'room', join }, { subjectId: 'sub-1', go })).toBeNull();
    expect(order).toEqual([
      'tabs room:sub-1',
      'watch ses-1',
      'go /lop/$subjectId/trong-lop join=true notice=true lobby=false block=true',
    ]);
    expect(useRoomStore.getState().notices).toEqual({});
    expect(useLobby.getState().blocks).toEqual({});
  });

  it('a notice: focus is let go, then the page, then the seat is dropped', async () => {
    useRoomStore.getState().setJoin('sub-1', join);
    await showNotice('sub-1', { ...notice, kind: 'lost', lostAt: null }, go);
    expect(order).toEqual([
      'unlock',
      'go /lop/$subjectId/thong-bao join=true notice=true lobby=false block=false',
    ]);
    expect(useRoomStore.getState().joins).toEqual({});
  });

  it('leaving the waiting room goes home before the ticket is dropped', async () => {
    useLobby.getState().setLobby('sub-1', {
      entry: { id: 'e1' },
      session: { id: 'ses-1' },
    } as never);
    const mutate = vi.fn(() => Promise.resolve({}));
    await leaveWaiting({ mutate } as never, 'sub-1', 'e1', go);
    expect(order).toEqual(['unlock', 'go / join=false notice=false lobby=true block=false']);
    expect(useLobby.getState().lobbies).toEqual({});
    expect(mutate).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ kind: 'error', failure: 'network' } as const],
    [{ kind: 'ask', deviceLabel: 'Máy tính bảng' } as const],
    [{ kind: 'deviceRequired' } as const],
  ])('a step that stays on the screen comes back: %o', async (step) => {
    expect(await followStep(step, { subjectId: 'sub-1', go })).toEqual(step);
    expect(order).toEqual([]);
  });
});

describe('the seat step after an admission', () => {
  const ticket = { entry: { id: 'e1' }, session: { id: 'ses-1' } } as never;
  beforeEach(() => useLobby.getState().setLobby('sub-1', ticket));

  it.each<[string, Step, boolean, string[]]>([
    [
      'a class that ended: the ended page, then the ticket goes',
      { kind: 'flash', flash: { kind: 'info', title: 'x' }, classEnded: true },
      false,
      ['unlock', 'go /lop/$subjectId/thong-bao join=false notice=true lobby=true block=false'],
    ],
    [
      'a closed entry that needs the waiting room: the room is locked',
      { kind: 'lobbyNeeded' },
      false,
      ['unlock', 'go /lop/$subjectId/chan/$block join=false notice=false lobby=true block=true'],
    ],
    [
      'a new ticket: waiting again',
      { kind: 'lobby', ticket },
      true,
      ['go /lop/$subjectId join=false notice=false lobby=true block=false'],
    ],
    ['a last failure: waiting again', { kind: 'error', failure: 'server' }, true, []],
  ])('%s', async (_case, step, waiting, expected) => {
    expect(await followSeatStep(step, { subjectId: 'sub-1', go }, notice)).toBe(waiting);
    expect(order).toEqual(expected);
  });
});
