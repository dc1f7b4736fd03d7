// Signing out of this machine. The server call may fail (no network): the session is still removed
// here. Deleting the stored token must succeed before the sign-in screen shows, or the next person
// at a shared machine would find the previous one signed in.

import type { ApolloClient } from '@apollo/client';
import { ClassroomLogoutDocument } from '../generated/gql/graphql';
import { setToken } from '../lib/shell';
import { useJoinLink } from './join-link';
import { unlockAll } from './pending-wiring';
import { useClassroom } from './store';

/** Rejects, without leaving, when the token could not be deleted; the user can try again. */
export async function logout(client: ApolloClient, toLogin: () => void): Promise<void> {
  await client.mutate({ mutation: ClassroomLogoutDocument }).catch(() => undefined);
  await unlockAll().catch(() => undefined);
  await setToken(null);
  useClassroom.getState().reset();
  useJoinLink.getState().clear();
  await client.clearStore().catch(() => undefined);
  toLogin();
}
