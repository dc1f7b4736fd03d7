// The one path of a lost session, whichever channel noticed it: unlock, forget the token, clear
// the cache, and show sign-in with the reason, or the join screen's "ended" view.

import type { ApolloClient } from '@apollo/client';
import { setSessionLostHandler } from '../api/graphql';
import { ClassroomMeDocument } from '../generated/gql/graphql';
import { useJoinLink } from './join-link';
import { joinSignedOutOf, type SignedOut } from './signed-out';
import { forgetTokenHere, systemExitDeps, type SessionExitDeps } from './sign-out';
import { useClassroom } from './store';

/** The cached viewer says so; without one, a class entered through a link in this window does. */
function isLinkSession(client: ApolloClient): boolean {
  const me = client.readQuery({ query: ClassroomMeDocument })?.me;
  if (me) return Boolean(me.scopeSessionId);
  return Boolean(useJoinLink.getState().link?.entered);
}

export function installSessionLostHandler(
  client: ApolloClient,
  toLogin: () => void,
  toEnded: () => void,
  deps: SessionExitDeps = systemExitDeps,
): void {
  let running = false;
  setSessionLostHandler((received) => {
    if (running) return;
    running = true;
    void (async () => {
      try {
        // The first reason wins: requests failing after the token is gone only say "expired",
        // and must not turn a class's ended view into sign-in.
        const endedBefore = useJoinLink.getState().link?.ended ?? null;
        let reason: SignedOut =
          useClassroom.getState().signedOut ?? endedBefore?.reason ?? received ?? 'EXPIRED';
        // A link participant has no password to sign in again with.
        if (reason === 'EXPIRED' && isLinkSession(client)) reason = 'SESSION_ENDED';
        const ended = joinSignedOutOf(reason);
        const store = useClassroom.getState();
        store.reset();
        if (ended && !endedBefore) useJoinLink.getState().end(ended, deps.now().toISOString());
        else if (!ended) store.setSignedOut(reason);
        // Unlocked before leaving the class screen.
        await deps.unlock().catch(() => undefined);
        await forgetTokenHere(deps);
        await client.clearStore().catch(() => undefined);
        if (ended) toEnded();
        else toLogin();
      } finally {
        running = false;
      }
    })();
  });
}
