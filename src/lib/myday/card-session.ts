// The class session the student chose on a My Day card, for this window. The device check, the
// waiting room and the room send it with their entry operations, because a channel class has no
// weekly timetable and cannot be found by its subject alone. Mirrored to session storage so a
// reload keeps the right class and closing the window forgets it.

import { mirroredValue, type KeyValueStorage } from '../storage';

export const CARD_SESSION_KEY = 'veltra.edu.cardSession';

export interface CardSession {
  subjectId: string;
  sessionId: string;
}

export interface EntryVars {
  sessionId?: string;
}

function cardSessionOf(raw: unknown): CardSession | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const { subjectId, sessionId } = raw as Record<string, unknown>;
  if (typeof subjectId !== 'string' || subjectId === '') return null;
  if (typeof sessionId !== 'string' || sessionId === '') return null;
  return { subjectId, sessionId };
}

export interface CardSessionStore {
  get(): CardSession | null;
  subscribe(listener: (chosen: CardSession | null) => void): () => void;
  /** A session id stores the pair; an empty one clears it (timetable classes go by subject). */
  pick(subjectId: string, sessionId: string | null | undefined): void;
  /** The session to send for this subject, when the chosen pair is for it. */
  entryVars(subjectId: string): EntryVars;
}

export function createCardSessionStore(storage: () => KeyValueStorage | null): CardSessionStore {
  const chosen = mirroredValue(storage, CARD_SESSION_KEY, cardSessionOf);
  return {
    get: chosen.get,
    subscribe: chosen.subscribe,
    pick: (subjectId, sessionId) => chosen.set(sessionId ? { subjectId, sessionId } : null),
    entryVars(subjectId) {
      const pair = chosen.get();
      return pair?.subjectId === subjectId ? { sessionId: pair.sessionId } : {};
    },
  };
}
