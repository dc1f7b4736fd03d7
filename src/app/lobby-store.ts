// The lobby store: the waiting entries this window holds, one per subject, and the school code of a
// subject deep link on its way to the subject-link route. In memory only.

import { create } from 'zustand';

export interface LobbyTicket {
  entryId: string;
  sessionId: string | null;
  /** The student already left this entry through the waiting room's own action. */
  left: boolean;
}

export interface LobbyState {
  lobbies: Readonly<Record<string, LobbyTicket>>;
  linkSchool: string | null;
  hold: (subjectId: string, entryId: string, sessionId: string | null) => void;
  /** Drops the subject's ticket. */
  drop: (subjectId: string) => void;
  markLeft: (entryId: string) => void;
  setLinkSchool: (code: string | null) => void;
}

export const useLobby = create<LobbyState>()((set) => ({
  lobbies: {},
  linkSchool: null,
  hold: (subjectId, entryId, sessionId) =>
    set(({ lobbies }) => ({
      lobbies: { ...lobbies, [subjectId]: { entryId, sessionId, left: false } },
    })),
  drop: (subjectId) =>
    set(({ lobbies }) => {
      const rest = { ...lobbies };
      delete rest[subjectId];
      return { lobbies: rest };
    }),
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
