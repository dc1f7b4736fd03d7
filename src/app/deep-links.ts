// Deep links from the desktop host, wired to the routes. Outside the host there are none: the web
// edition receives its links as ordinary addresses.

import { startDeepLinks, type DeepLinkAction } from '../lib/links/deep-links';
import { deepLinkBlockedAt } from '../lib/links/rules';
import { listenCancellable } from '../lib/shell/host-events';
import type { VeltraHostBridge } from '../host-bridge';
import { useJoinLink } from './join-link';
import { useLobby } from './lobby-store';
import { JOIN_PATH } from './paths';
import { useClassroom, type Flash } from './store';

export interface DeepLinkRoutes {
  pathname: () => string;
  navigate: (to: string) => void;
  /** The banner of a link of the app's scheme that names no class. */
  brokenFlash: () => Flash;
}

/** In the waiting room or in class a link is ignored: the host has already raised the window. */
export function followDeepLink(action: DeepLinkAction, routes: DeepLinkRoutes): void {
  if (deepLinkBlockedAt(routes.pathname())) return;
  switch (action.kind) {
    case 'join':
      useJoinLink.getState().open(action.token);
      routes.navigate(JOIN_PATH);
      return;
    case 'subject':
      useLobby.getState().setLinkSchool(action.link.schoolCode);
      routes.navigate(`/l/${encodeURIComponent(action.link.slug)}`);
      return;
    case 'broken':
      useClassroom.getState().setFlash(routes.brokenFlash());
      routes.navigate('/');
  }
}

export function listenDeepLinks(
  routes: DeepLinkRoutes,
  host: VeltraHostBridge | undefined = window.__VELTRA_HOST__,
): () => void {
  if (!host) return () => undefined;
  const source = {
    current: () => host.invoke('plugin:deep-link|get_current'),
    listen: (handler: (urls: unknown) => void) =>
      listenCancellable(host, 'deep-link://new-url', handler),
  };
  return startDeepLinks(
    source,
    () => window.sessionStorage,
    (action) => followDeepLink(action, routes),
  );
}
