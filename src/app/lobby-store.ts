// The lobby store: the waiting entries this window holds, one per subject, the blocks that keep the
// student out of a class (a locked room, a removal), and the school code of a subject deep link on
// its way to the subject-link route. In memory only.

import { create } from 'zustand';
import type { LobbyTicket as RoomTicket, RoomBlock } from './room/steps';

export interface LobbyTicket {
  entryId: string;
  sessionId: string | null;
  /** The student already left this entry through the waiting room's own action. */
  left: boolean;
  /** The entry and the class session as the server gave them, when the room flow took the ticket. */
  ticket?: RoomTicket;
}

export interface LobbyState {
  lobbies: Readonly<Record<string, LobbyTicket>>;
  linkSchool: string | null;
  blocks: Readonly<Record<string, RoomBlock>>;
  hold: (subjectId: string, entryId: string, sessionId: string | null) => void;
  /** Holds the room flow's ticket for the subject, or drops it. */
  setLobby: (subjectId: string, ticket: RoomTicket | null) => void;
  setBlock: (subjectId: string, block: RoomBlock | null) => void;
  /** Drops the subject's ticket. */
  drop: (subjectId: string) => void;
  markLeft: (entryId: string) => void;
  setLinkSchool: (code: string | null) => void;
}

/** The map with the subject's entry set, or removed for null. */
function withEntry<T>(
  map: Readonly<Record<string, T>>,
  subjectId: string,
  value: T | null,
): Record<string, T> {
  const rest = { ...map };
  if (value === null) delete rest[subjectId];
  else rest[subjectId] = value;
  return rest;
}

export const useLobby = create<LobbyState>()((set) => ({
  lobbies: {},
  linkSchool: null,
  blocks: {},
  hold: (subjectId, entryId, sessionId) =>
    set(({ lobbies }) => ({
      lobbies: { ...lobbies, [subjectId]: { entryId, sessionId, left: false } },
    })),
  setLobby: (subjectId, ticket) =>
    set(({ lobbies }) => ({
      lobbies: withEntry(
        lobbies,
        subjectId,
        ticket && { entryId: ticket.entry.id, sessionId: ticket.session.id, left: false, ticket },
      ),
    })),
  setBlock: (subjectId, block) =>
    set(({ blocks }) => ({ blocks: withEntry(blocks, subjectId, block) })),
  drop: (subjectId) => set(({ lobbies }) => ({ lobbies: withEntry(lobbies, subjectId, null) })),
  markLeft: (entryId) =>
    set(({ lobbies }) => ({
      lobbies: Object.fromEntries(
        Object.entries(lobbies).map(([subject, ticket]) => [
          subject,
          ticket.entryId === entryId ? { ...ticket, left: true } : ticket,
        ]),
      ),
    })),
  setLinkSchool: (linkSchool) => set({ linkSchool }),
}));

/** The waiting entry held for the subject and not left yet, or null. */
export function heldEntryId(subjectId: string): string | null {
  const ticket = useLobby.getState().lobbies[subjectId];
  return ticket && !ticket.left ? ticket.entryId : null;
}
