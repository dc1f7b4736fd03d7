// Signing out of this machine: the server forgets the sign-in, then the app leaves the way every
// lost session does (unlock, forget the token, clear the cache, show sign-in).

import type { ApolloClient } from '@apollo/client';
import { reportSessionLost } from '../api/graphql';
import { ClassroomLogoutDocument } from '../generated/gql/graphql';

export async function signOut(client: ApolloClient): Promise<void> {
  // The machine leaves even when the server cannot be told; the sign-in then simply expires there.
  await client.mutate({ mutation: ClassroomLogoutDocument }).catch(() => undefined);
  reportSessionLost(null);
}
