// The periodic look at a held waiting entry: one question every few seconds, never two at once,
// none while the page is hidden, and each outcome reported once.

import type { Timers } from '../timers';
import { LOBBY_RECHECK_MS, type LobbyCheck } from './lobby-checks';

export interface LobbyWatch {
  ask: () => Promise<LobbyCheck>;
  isHidden: () => boolean;
  /** The entry is closed for good: asking stops. */
  onGone: () => void;
  /** The entry expired (a locked room): reported once; a new entry is watched by a new watch. */
  onExpired: () => void;
  timers: Pick<Timers, 'setInterval' | 'clearInterval'>;
}

/** Starts watching; returns the stop function. */
export function watchLobby(watch: LobbyWatch): () => void {
  let asking = false;
  let stopped = false;
  let expired = false;
  const stop = () => {
    stopped = true;
    watch.timers.clearInterval(timer);
  };
  const beat = async () => {
    // A slow answer or a hidden page skips the beat instead of piling questions up.
    if (asking || stopped || watch.isHidden()) return;
    asking = true;
    const check = await watch.ask().catch((): LobbyCheck => 'waiting');
    asking = false;
    if (stopped) return;
    if (check === 'gone') {
      stop();
      watch.onGone();
    } else if (check === 'expired' && !expired) {
      expired = true;
      watch.onExpired();
    }
  };
  const timer = watch.timers.setInterval(() => void beat(), LOBBY_RECHECK_MS);
  return stop;
}
