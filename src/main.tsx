// The UI layer's entry: wires itself up in a fixed order, synchronously, before anything is drawn.

import { ApolloProvider } from '@apollo/client/react';
import { RouterProvider } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { createGraphqlClient } from './api/graphql';
import { installAnalytics } from './app/analytics';
import { whenBootEntrySettles } from './app/boot/cover';
import { warmBrandWait } from './app/boot/views';
import { insertIconSprite } from './app/icons';
import { guardJoinReferrer } from './app/join-link';
import { watchOtherTabs } from './app/other-tabs';
import { JOIN_PATH, LEGACY_PATHS } from './app/paths';
import { listenDeepLinks } from './app/deep-links';
import { installFocus, setChatLinkOpener, setPdfOpener } from './app/pending-wiring';
import { createAppRouter } from './app/routes';
import { installSessionLostHandler } from './app/session-lost';
import { i18n } from './i18n';
import { openExternalLink } from './lib/shell';

installAnalytics();
insertIconSprite();
warmBrandWait();
setChatLinkOpener(openExternalLink);
setPdfOpener();
// Student sizing: larger base text and 48 px touch targets.
document.body.setAttribute('data-audience', 'student');
guardJoinReferrer(location.pathname);
watchOtherTabs();
const client = createGraphqlClient();
installFocus(client);
const router = createAppRouter();
installSessionLostHandler(
  client,
  () => void router.navigate({ to: LEGACY_PATHS.login }),
  () => void router.navigate({ to: JOIN_PATH }),
);
listenDeepLinks({
  pathname: () => router.state.location.pathname,
  navigate: (to) => void router.navigate({ to }),
  brokenFlash: () => ({ kind: 'info', title: i18n.t('s18.flash.noSuchClass') }),
});

const app = document.getElementById('app');
if (!app) throw new Error('Thiếu #app trong index.html');

whenBootEntrySettles(() => {
  createRoot(app).render(
    <StrictMode>
      <ApolloProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <RouterProvider router={router} />
        </I18nextProvider>
      </ApolloProvider>
    </StrictMode>,
  );
});
