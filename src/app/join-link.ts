// The join-link store of this window, mirrored to session storage so it survives a reload but not
// the window (a shared machine keeps no link for the next user). Only what the routes need today:
// a token waiting to be redeemed and the "ended" record of a link session whose class ended.

import { create } from 'zustand';
import { parseStoredObject } from '../lib/shell/rules';
import type { JoinEndedReason } from './signed-out';

export const JOIN_LINK_KEY = 'veltra.edu.joinLink';

export interface JoinEnded {
  reason: JoinEndedReason;
  /** ISO time of receipt; "" when unknown. */
  at: string;
}

export interface JoinLink {
  token: string | null;
  appTried: boolean;
  ended: JoinEnded | null;
}

const JOIN_TOKEN_RE = /^[A-Za-z0-9_-]{16,128}$/;

/** Strings that fail this test are never sent to the server. */
export const isJoinToken = (raw: string): boolean => JOIN_TOKEN_RE.test(raw);

function endedOf(value: unknown): JoinEnded | null {
  if (typeof value !== 'object' || value === null) return null;
  const { reason, at } = value as Record<string, unknown>;
  if (reason !== 'SESSION_ENDED' && reason !== 'SESSION_CANCELLED') return null;
  return { reason, at: typeof at === 'string' ? at : '' };
}

/** Wrong types read as null; a broken record reads as none. */
export function parseJoinLink(stored: string | null): JoinLink | null {
  const value = parseStoredObject(stored);
  if (!value) return null;
  const { token, appTried, ended } = value;
  return {
    token: typeof token === 'string' ? token : null,
    appTried: appTried === true,
    ended: endedOf(ended),
  };
}

export interface JoinLinkState {
  link: JoinLink | null;
  open: (token: string) => void;
  end: (reason: JoinEndedReason, at: string) => void;
  clear: () => void;
}

export function createJoinLinkStore(storage: () => Storage) {
  const read = (): JoinLink | null => {
    try {
      return parseJoinLink(storage().getItem(JOIN_LINK_KEY));
    } catch {
      return null;
    }
  };
  const write = (link: JoinLink | null): void => {
    try {
      if (link) storage().setItem(JOIN_LINK_KEY, JSON.stringify(link));
      else storage().removeItem(JOIN_LINK_KEY);
    } catch {
      // The store still works for this page.
    }
  };
  return create<JoinLinkState>()((set, get) => {
    const put = (link: JoinLink | null) => {
      write(link);
      set({ link });
    };
    return {
      link: read(),
      open: (token) => put({ token, appTried: false, ended: null }),
      end: (reason, at) =>
        put({ ...get().link, token: null, appTried: true, ended: { reason, at } }),
      clear: () => put(null),
    };
  });
}

export const useJoinLink = createJoinLinkStore(() => window.sessionStorage);

/** Join pages carry a secret token in their address: it must not leak as a referrer. */
export function guardJoinReferrer(pathname: string, doc: Document = document): void {
  if (pathname !== '/j' && !pathname.startsWith('/j/')) return;
  if (doc.querySelector('meta[name="referrer"]')) return;
  const meta = doc.createElement('meta');
  meta.name = 'referrer';
  meta.content = 'no-referrer';
  doc.head.appendChild(meta);
}

/** A token of the right form waits to be redeemed; anything else clears the stored join state. */
export function takeJoinToken(raw: string): void {
  const store = useJoinLink.getState();
  if (isJoinToken(raw)) store.open(raw);
  else store.clear();
}
