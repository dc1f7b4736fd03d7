// The join-link store of this window for the screens: the record of the pure store, observable
// through zustand. The record and its rules live in the links library; this only binds it to the
// window's session storage and to React.

import { create } from 'zustand';
import {
  createJoinLinkStore as createRecordStore,
  type JoinLink,
  type JoinLinkStore,
} from '../lib/links/join-link-store';
import { guardJoinReferrer as guardReferrerOf, isJoinToken } from '../lib/links/rules';
import type { KeyValueStorage } from '../lib/storage';

export { JOIN_LINK_KEY } from '../lib/links/join-link-store';
export type { JoinEnded, JoinEntered, JoinLink } from '../lib/links/join-link-store';

export type JoinLinkState = {
  link: JoinLink | null;
  /** Counts the links opened in this page: the same token opened again starts over. */
  opened: number;
} & Omit<JoinLinkStore, 'get' | 'subscribe'>;

export function createJoinLinkStore(storage: () => KeyValueStorage | null) {
  const record = createRecordStore(storage);
  const store = create<JoinLinkState>()((set) => ({
    link: record.get(),
    opened: 0,
    open: (token) => {
      record.open(token);
      set(({ opened }) => ({ opened: opened + 1 }));
    },
    patch: (fields) => record.patch(fields),
    enter: (entered) => record.enter(entered),
    armAutoLobby: (subjectId) => record.armAutoLobby(subjectId),
    takeAutoLobby: (subjectId) => record.takeAutoLobby(subjectId),
    end: (reason, at) => record.end(reason, at),
    clear: () => record.clear(),
  }));
  record.subscribe((link) => store.setState({ link }));
  return store;
}

export const useJoinLink = createJoinLinkStore(() =>
  typeof window === 'undefined' ? null : window.sessionStorage,
);

/** Join pages carry a secret token in their address: it must not leak as a referrer. */
export function guardJoinReferrer(pathname: string): void {
  guardReferrerOf(pathname, document);
}

/** A token of the right form waits to be redeemed; anything else clears the stored join state. */
export function takeJoinToken(raw: string): void {
  const store = useJoinLink.getState();
  if (isJoinToken(raw)) store.open(raw);
  else store.clear();
}
