// The page's GraphQL client wired to the host bridge: endpoint, token and device key.

import { GRAPHQL_URL, getDeviceKey, getToken } from '../lib/shell';
import { buildGraphqlClient } from './client/client';

export function createGraphqlClient() {
  return buildGraphqlClient({ uri: GRAPHQL_URL, getToken, getDeviceKey });
}

export {
  EmptyResultError,
  classifyError,
  errorReason,
  failureOf,
  fromGraphQLErrors,
  isDeviceRequired,
  isRoomForbidden,
  isSessionError,
} from './client/errors';
export type { AppError, RefusalCode } from './client/errors';
export { newRequestId, withRequestId } from './client/request-id';
export { reportSessionLost, setSessionLostHandler } from './client/session-lost';
