// The class chosen for a subject in this window (a My Day card, a join link, the link-session home),
// sent with the entry operations of the device check, the waiting room and the room.

import { useSyncExternalStore } from 'react';
import {
  createCardSessionStore,
  type CardSession,
  type EntryVars,
} from '../lib/myday/card-session';

export const cardSession = createCardSessionStore(() =>
  typeof window === 'undefined' ? null : window.sessionStorage,
);
const subscribe = (listener: () => void) => cardSession.subscribe(listener);
const chosenNow = () => cardSession.get();
const pick = (subjectId: string, sessionId: string | null | undefined) =>
  cardSession.pick(subjectId, sessionId);

export function useCardSession(): {
  chosen: CardSession | null;
  pick: (subjectId: string, sessionId: string | null | undefined) => void;
} {
  const chosen = useSyncExternalStore(subscribe, chosenNow);
  return { chosen, pick };
}

/** `{sessionId}` when the chosen class session is for this subject, else `{}`. */
export function useEntryVars(subjectId: string): EntryVars {
  const chosen = useSyncExternalStore(subscribe, chosenNow);
  return chosen?.subjectId === subjectId ? { sessionId: chosen.sessionId } : {};
}
