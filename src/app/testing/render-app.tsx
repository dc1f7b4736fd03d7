// Drawing screens in tests with the real client chain and cache, the real router and the string
// table; only the HTTP transport answers, from the test's own table.

import type { ApolloClient } from '@apollo/client';
import type { ApolloLink } from '@apollo/client/link';
import { ApolloProvider } from '@apollo/client/react';
import { RouterProvider, type AnyRouter } from '@tanstack/react-router';
import { act, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { buildGraphqlClient } from '../../api/client/client';
import { answeringTransport } from '../../api/client/testing';
import { ClassroomMeDocument } from '../../generated/gql/graphql';
import { i18n } from '../../i18n';
import { createAppRouter } from '../routes';

/** The demo student as the session read answers it. */
export const STUDENT_VIEWER = {
  __typename: 'Viewer',
  id: 'u1',
  fullName: 'Nguyễn Minh An',
  givenName: 'An',
  kind: 'STUDENT' as const,
  roles: [],
  school: { __typename: 'School', code: 'demo', name: 'Trường Demo' },
  scopeSessionId: null,
};

/**
 * Leaves a student's session read in the cache, as a machine has it after that student used it:
 * what a shared computer must not show the next one.
 */
export function cacheStudent(client: ApolloClient, fullName = STUDENT_VIEWER.fullName): void {
  client.writeQuery({
    query: ClassroomMeDocument,
    data: { me: { ...STUDENT_VIEWER, fullName }, signedOutReason: null },
  });
}

export function answeringClient(
  answer: (name: string, variables: Record<string, unknown>) => ApolloLink.Result | Error,
): ApolloClient {
  return buildGraphqlClient({
    uri: 'http://unused/graphql',
    getToken: () => Promise.resolve('tok'),
    getDeviceKey: () => Promise.resolve('key'),
    transport: answeringTransport(answer),
  });
}

export async function renderRouter(client: ApolloClient, router: AnyRouter): Promise<void> {
  await act(async () => {
    render(
      <ApolloProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <RouterProvider router={router} />
        </I18nextProvider>
      </ApolloProvider>,
    );
    await router.load();
  });
}

export type Answers = Record<string, ApolloLink.Result | Error>;

/** The whole app opened at `path`, each operation answered from `answers`. */
export async function openApp(path: string, answers: Answers) {
  window.history.replaceState(null, '', path);
  const client = answeringClient((name) => answers[name] ?? new Error(`unexpected ${name}`));
  const router = createAppRouter();
  await renderRouter(client, router);
  return router;
}
