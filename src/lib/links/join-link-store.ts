// The join link of this window: the token waiting to be redeemed, the class entered through it, the
// one automatic step into the waiting room and the class-ended note. Mirrored to session storage so
// a reload keeps it and closing the window forgets it; never local storage, so a shared machine
// keeps no link for the next user.

import { mirroredValue, type KeyValueStorage } from '../storage';
import { isJoinToken, normalizeTarget, type JoinTarget } from './rules';

export const JOIN_LINK_KEY = 'veltra.edu.joinLink';

export interface JoinEntered {
  sessionId: string;
  subjectId: string;
  target: JoinTarget;
}

export type JoinEndReason = 'SESSION_ENDED' | 'SESSION_CANCELLED';

export interface JoinEnded {
  reason: JoinEndReason;
  /** ISO time of receipt; "" when unknown. */
  at: string;
}

export interface JoinLink {
  /** Null once redeemed: the token is never kept after entering. */
  token: string | null;
  appTried: boolean;
  entered: JoinEntered | null;
  autoLobby: string | null;
  ended: JoinEnded | null;
}

const EMPTY: JoinLink = {
  token: null,
  appTried: false,
  entered: null,
  autoLobby: null,
  ended: null,
};

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

function enteredOf(raw: unknown): JoinEntered | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const { sessionId, subjectId, target } = raw as Record<string, unknown>;
  const parsedTarget = normalizeTarget(target);
  if (!isText(sessionId) || !isText(subjectId) || parsedTarget === null) return null;
  return { sessionId, subjectId, target: parsedTarget };
}

function endedOf(raw: unknown): JoinEnded | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const { reason, at } = raw as Record<string, unknown>;
  if (reason !== 'SESSION_ENDED' && reason !== 'SESSION_CANCELLED') return null;
  return { reason, at: typeof at === 'string' ? at : '' };
}

/** Reads a stored record field by field: a field of the wrong type is dropped, not the record. */
export function joinLinkOf(raw: unknown): JoinLink | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const record = raw as Record<string, unknown>;
  return {
    token: typeof record.token === 'string' && isJoinToken(record.token) ? record.token : null,
    appTried: record.appTried === true,
    entered: enteredOf(record.entered),
    autoLobby: isText(record.autoLobby) ? record.autoLobby : null,
    ended: endedOf(record.ended),
  };
}

export interface JoinLinkStore {
  get(): JoinLink | null;
  subscribe(listener: (link: JoinLink | null) => void): () => void;
  /** A new link replaces everything; a token of the wrong form is not kept (the invalid view). */
  open(token: string): void;
  /** Changes fields of an existing record; without one it does nothing. */
  patch(fields: Partial<JoinLink>): void;
  /** The token was redeemed: it is dropped, and the device check goes on to the waiting room once. */
  enter(entered: JoinEntered): void;
  armAutoLobby(subjectId: string): void;
  /** True once when the automatic step is armed for this subject, which disarms it. */
  takeAutoLobby(subjectId: string): boolean;
  end(reason: JoinEndReason, at: string): void;
  clear(): void;
}

export function createJoinLinkStore(storage: () => KeyValueStorage | null): JoinLinkStore {
  const record = mirroredValue(storage, JOIN_LINK_KEY, joinLinkOf);
  const { get, set } = record;
  return {
    get,
    subscribe: record.subscribe,
    open: (token) => set({ ...EMPTY, token: isJoinToken(token) ? token : null }),
    patch(fields) {
      const link = get();
      if (link) set(joinLinkOf({ ...link, ...fields }));
    },
    enter: (entered) =>
      set({ token: null, appTried: true, entered, autoLobby: entered.subjectId, ended: null }),
    armAutoLobby: (subjectId) =>
      set({ ...(get() ?? { ...EMPTY, appTried: true }), autoLobby: subjectId }),
    takeAutoLobby(subjectId) {
      const link = get();
      if (link?.autoLobby !== subjectId) return false;
      set({ ...link, autoLobby: null });
      return true;
    },
    end: (reason, at) =>
      set({
        token: null,
        appTried: true,
        entered: get()?.entered ?? null,
        autoLobby: null,
        ended: { reason, at },
      }),
    clear: () => set(null),
  };
}
