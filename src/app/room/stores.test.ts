import { beforeEach, describe, expect, it } from 'vitest';
import { heldEntryId, useLobby } from '../lobby-store';
import { FRESH_MEDIA, useRoomStore } from './room-store';
import type { LobbyTicket, RoomJoin } from './steps';

const ticket = (id: string) =>
  ({ entry: { id, reason: 'FIRST' }, session: { id: 'ses-1' } }) as unknown as LobbyTicket;
const join = { connection: { url: '/edu/media', token: 'jwt' } } as RoomJoin;

beforeEach(() => {
  useLobby.setState({ lobbies: {}, blocks: {} });
  useRoomStore.setState({ media: FRESH_MEDIA, joins: {} });
});

describe('the room flow’s stores', () => {
  it('keep one ticket, one block and one token per subject, each dropped on its own', () => {
    const lobby = useLobby.getState();
    lobby.setLobby('sub-1', ticket('e1'));
    lobby.setLobby('sub-2', ticket('e2'));
    lobby.setLobby('sub-1', ticket('e3')); // a new ticket replaces the old one
    lobby.setBlock('sub-2', 'ROOM_LOCKED');
    useRoomStore.getState().setJoin('sub-1', join);

    expect(heldEntryId('sub-1')).toBe('e3');
    expect(useLobby.getState().lobbies['sub-1']?.ticket?.entry.id).toBe('e3');
    expect(useLobby.getState().blocks).toEqual({ 'sub-2': 'ROOM_LOCKED' });

    lobby.setLobby('sub-1', null);
    lobby.setBlock('sub-2', null);
    useRoomStore.getState().setJoin('sub-1', null);
    expect(heldEntryId('sub-1')).toBeNull();
    expect(heldEntryId('sub-2')).toBe('e2');
    expect(useLobby.getState().blocks).toEqual({});
    expect(useRoomStore.getState().joins).toEqual({});
  });

  it('do not report an entry the student left as held', () => {
    useLobby.getState().setLobby('sub-1', ticket('e1'));
    useLobby.getState().markLeft('e1');
    expect(heldEntryId('sub-1')).toBeNull();
  });
});
