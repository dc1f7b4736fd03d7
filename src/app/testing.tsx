// Opens the real app (routes, stores, cache) at an address in a test; only the HTTP transport is
// replaced, answering each operation from the test's table.

import { ApolloProvider } from '@apollo/client/react';
import type { ApolloLink } from '@apollo/client/link';
import { RouterProvider } from '@tanstack/react-router';
import { act, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { buildGraphqlClient } from '../api/client/client';
import { answeringTransport } from '../api/client/testing';
import { i18n } from '../i18n';
import { createAppRouter } from './routes';

export type Answers = Record<string, ApolloLink.Result | Error>;

export async function openApp(path: string, answers: Answers) {
  window.history.replaceState(null, '', path);
  const client = buildGraphqlClient({
    uri: 'http://unused/graphql',
    getToken: () => Promise.resolve('tok'),
    getDeviceKey: () => Promise.resolve('key'),
    transport: answeringTransport((name) => answers[name] ?? new Error(`unexpected ${name}`)),
  });
  const router = createAppRouter();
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
  return router;
}
