// Deep links handed over by the desktop host: the URLs that launched the app, and those opened while
// it runs (the host's single instance forwards a second launch's links to the running window).

import type { KeyValueStorage } from '../storage';
import { APP_SCHEME, parseDeepLink, parseJoinLink, type DeepLink } from './rules';

/** The launch links already handled in this window: a reloaded page gets the same ones again. */
export const DEEP_LINK_CURRENT_KEY = 'veltra.edu.deepLinkCurrent';

export type DeepLinkAction =
  { kind: 'join'; token: string } | { kind: 'subject'; link: DeepLink } | { kind: 'broken' };

function actionOf(url: string): DeepLinkAction | null {
  const token = parseJoinLink(url);
  if (token !== null) return { kind: 'join', token };
  const link = parseDeepLink(url);
  if (link) return { kind: 'subject', link };
  // A link of the app's own scheme that names nothing is worth telling; other schemes are not ours.
  const ours = url.trim().toLowerCase().startsWith(`${APP_SCHEME}:`);
  return ours ? { kind: 'broken' } : null;
}

/** The first URL of the list that means something to the app decides; the rest are ignored. */
export function deepLinkActionOf(urls: unknown): DeepLinkAction | null {
  if (!Array.isArray(urls)) return null;
  for (const url of urls) {
    const action = typeof url === 'string' ? actionOf(url) : null;
    if (action) return action;
  }
  return null;
}

/** The host's deep-link interface. */
export interface DeepLinkSource {
  /** The URLs of the most recent launch or hand-over (null or empty when none). */
  current(): Promise<unknown>;
  /** Each later hand-over; returns the cancel function. */
  listen(handler: (urls: unknown) => void): () => void;
}

/**
 * Handles the launch links once per window and every later hand-over as it comes. Returns the
 * cancel function of the hand-over subscription.
 */
export function startDeepLinks(
  source: DeepLinkSource,
  storage: () => KeyValueStorage | null,
  handle: (action: DeepLinkAction) => void,
): () => void {
  const deliver = (urls: unknown) => {
    const action = deepLinkActionOf(urls);
    if (action) handle(action);
  };
  void source.current().then(
    (urls) => {
      if (alreadyHandled(storage, JSON.stringify(urls ?? null))) return;
      deliver(urls);
    },
    () => undefined,
  );
  return source.listen(deliver);
}

/** Compares with the stored launch links and stores these; true when they were the same. */
function alreadyHandled(storage: () => KeyValueStorage | null, text: string): boolean {
  try {
    const store = storage();
    if (!store) return false;
    if (store.getItem(DEEP_LINK_CURRENT_KEY) === text) return true;
    store.setItem(DEEP_LINK_CURRENT_KEY, text);
  } catch {
    // Without session storage the links are handled for this page only.
  }
  return false;
}
