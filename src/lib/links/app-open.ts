// The web edition's one try at handing a join link to the installed app: launch the app's link and
// watch whether the page loses the user to it. The browser gives no direct answer, so a page that
// loses focus or becomes hidden within the wait counts as opened.

import type { Timers } from '../timers';
import { APP_WAIT_MS } from './rules';

export interface AppOpenEnv {
  /** A top-level navigation to the app's link. */
  launch: (link: string) => void;
  /** The browser already saw a user gesture on this page (launching may need one). */
  hasActivation: () => boolean;
  isHidden: () => boolean;
  /** Receives blur and the user's gestures (window). */
  page: EventTarget;
  /** Receives visibility changes (document). */
  visibility: EventTarget;
  timers: Pick<Timers, 'setTimeout' | 'clearTimeout'>;
}

const GESTURES = ['pointerdown', 'keydown', 'touchend'] as const;

/** Resolves true when the app took over within the wait, false when the page stayed with the user. */
export function tryOpenApp(link: string, env: AppOpenEnv): Promise<boolean> {
  return new Promise((resolve) => {
    let timer: ReturnType<Timers['setTimeout']> | null = null;
    const arm = () => {
      if (timer !== null) env.timers.clearTimeout(timer);
      timer = env.timers.setTimeout(() => finish(false), APP_WAIT_MS);
    };
    const onAway = () => finish(true);
    const onVisibility = () => {
      if (env.isHidden()) finish(true);
    };
    // Without a gesture yet the browser may have refused the launch: the first one tries again.
    const onGesture = () => {
      removeGestures();
      env.launch(link);
      arm();
    };
    const removeGestures = () => {
      for (const name of GESTURES) env.page.removeEventListener(name, onGesture, { capture: true });
    };
    function finish(opened: boolean) {
      if (timer !== null) env.timers.clearTimeout(timer);
      env.page.removeEventListener('blur', onAway);
      env.visibility.removeEventListener('visibilitychange', onVisibility);
      removeGestures();
      resolve(opened);
    }
    env.page.addEventListener('blur', onAway);
    env.visibility.addEventListener('visibilitychange', onVisibility);
    if (!env.hasActivation()) {
      for (const name of GESTURES) env.page.addEventListener(name, onGesture, { capture: true });
    }
    env.launch(link);
    arm();
  });
}
