// The class session chosen on a My Day card, for this window: My Day picks it, and the device
// check, the waiting room and the room send it with their entry operations.

import { useSyncExternalStore } from 'react';
import {
  createCardSessionStore,
  type CardSession,
  type EntryVars,
} from '../lib/myday/card-session';

const cardSession = createCardSessionStore(() =>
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
