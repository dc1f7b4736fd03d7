// The reads the room's notices and polls ask for, over the network into the GraphQL cache, where
// the parts of the class screen that use them find the fresh answer. A failed read is ignored: the
// next notice, poll, resync or rejoin reads again.

import type { ApolloClient } from '@apollo/client';
import type { DocumentNode } from 'graphql';
import {
  ClassroomBoardUiLevelDocument,
  ClassroomRaisedHandsDocument,
  ClassroomSessionActivitiesDocument,
  ClassroomSessionDocument,
  StudentSessionBoardDocument,
  type ClassSessionFieldsFragment,
} from '../../generated/gql/graphql';
import { focus } from '../focus';
import type { RoomReads } from './room-notices';

export type SessionRead = ClassSessionFieldsFragment | null;

/** The class session from the network; null when the read failed or gave nothing. */
export async function readClassSession(
  client: ApolloClient,
  sessionId: string,
): Promise<SessionRead> {
  try {
    const { data } = await client.query({
      query: ClassroomSessionDocument,
      variables: { id: sessionId },
      fetchPolicy: 'network-only',
    });
    const session = data?.classSession ?? null;
    if (session) focus.gqlOk();
    return session;
  } catch {
    return null;
  }
}

function refresh(client: ApolloClient, query: DocumentNode, variables: Record<string, unknown>) {
  return client.query({ query, variables, fetchPolicy: 'network-only' }).catch(() => undefined);
}

/** The room's reads of one class; `onSession` sees every class session read. */
export function classReads(
  client: ApolloClient,
  ids: { sessionId: string; subjectId: string },
  onSession: (session: SessionRead) => void,
): RoomReads {
  const { sessionId, subjectId } = ids;
  return {
    session: () => readClassSession(client, sessionId).then(onSession),
    board: () => refresh(client, StudentSessionBoardDocument, { id: sessionId }),
    level: () => refresh(client, ClassroomBoardUiLevelDocument, { subjectId }),
    hands: () => refresh(client, ClassroomRaisedHandsDocument, { sessionId }),
    activities: () => refresh(client, ClassroomSessionActivitiesDocument, { id: sessionId }),
  };
}
