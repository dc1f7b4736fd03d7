// The one GraphQL client of the page: four request stages in a fixed order and the normalised
// cache with its rules. Built from explicit dependencies so tests can drive the real chain and the
// real cache with a transport they control.

import { ApolloClient, ApolloLink, HttpLink } from '@apollo/client';
import { CombinedGraphQLErrors } from '@apollo/client/errors';
import { SetContextLink } from '@apollo/client/link/context';
import { ErrorLink } from '@apollo/client/link/error';
import type { RandomBytes } from '../../lib/shell/credentials';
import { signedOutFromErrors } from '../../app/signed-out';
import { createCache } from './cache';
import { CredentialsUnavailableError, fromGraphQLErrors, isSessionError } from './errors';
import { withRequestId } from './request-id';
import { reportSessionLost } from './session-lost';
import { StaleAnswerFilter } from './stale-filter';

export interface GraphqlClientDeps {
  uri: string;
  getToken: () => Promise<string | null>;
  getDeviceKey: () => Promise<string>;
  fetch?: typeof fetch;
  randomBytes?: RandomBytes;
  /** Replaces the HTTP transport; tests use it to decide when and in which order answers arrive. */
  transport?: ApolloLink;
}

/** Sign-out reads its own result: its refusal is not a lost session. */
const SIGN_OUT_OPERATION = 'ClassroomLogout';

const errorStage = new ErrorLink(({ error, operation }) => {
  if (!CombinedGraphQLErrors.is(error)) return;
  const failure = fromGraphQLErrors(error.errors);
  if (failure.kind !== 'graphql' || !isSessionError(failure.code)) return;
  if (operation.operationName === SIGN_OUT_OPERATION) return;
  reportSessionLost(signedOutFromErrors(error.errors));
});

function headerStage(deps: GraphqlClientDeps): ApolloLink {
  return new SetContextLink(async (previous) => {
    let token: string | null;
    let deviceKey: string | null;
    try {
      [token, deviceKey] = await Promise.all([deps.getToken(), deps.getDeviceKey()]);
    } catch (error) {
      throw new CredentialsUnavailableError(error);
    }
    const headers = withRequestId(
      { ...(previous.headers as Record<string, string> | undefined), 'X-Requested-With': 'veltra' },
      deps.randomBytes,
    );
    if (token) headers.Authorization = `Bearer ${token}`;
    if (deviceKey) headers['X-Veltra-Device'] = deviceKey;
    return { headers };
  });
}

export function buildGraphqlClient(deps: GraphqlClientDeps): ApolloClient {
  const filter = new StaleAnswerFilter();
  // Bearer authentication only: cookies are never sent.
  const transport =
    deps.transport ??
    new HttpLink({ uri: deps.uri, credentials: 'omit', ...(deps.fetch && { fetch: deps.fetch }) });
  return new ApolloClient({
    cache: createCache(),
    link: ApolloLink.from([
      filter.issueLink,
      errorStage,
      headerStage(deps),
      filter.answerLink,
      transport,
    ]),
  });
}
