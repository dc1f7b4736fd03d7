// The one control channel the whole app shares. Screens use it per class session: the first user
// starts the client, the first user of a session watches it, the last user of a session unwatches it
// and the last user of all stops the client (the home screens need no channel). Notices without a
// session reach every user; notices of a session reach only that session's users.

import { signedOutOf, type SignedOut } from '../signin/rules';
import type { RtClientOptions } from './client';
import type { RtMessage } from './messages';

/** The part of `RtClient` the hub drives. */
export interface HubClient {
  start(): void;
  stop(): void;
  watch(id: string): void;
  unwatch(id: string): void;
  probe(): void;
}

export type HubClientCallbacks = Pick<
  RtClientOptions,
  'onMessage' | 'onStatus' | 'onBus' | 'onRevoked'
>;

export interface ChannelState {
  online: boolean;
  busOk: boolean | null;
}

export interface SessionChannelHub {
  /** Registers a screen for a session; the returned function ends that use (once). */
  use(sessionId: string, onMessage: (message: RtMessage) => void): () => void;
  /** Another channel of the app just failed: probe this one now. */
  probe(): void;
  state(): ChannelState;
  subscribe(listener: (state: ChannelState) => void): () => void;
}

export function createSessionChannelHub(
  createClient: (callbacks: HubClientCallbacks) => HubClient,
  onSessionLost: (reason: SignedOut) => void,
): SessionChannelHub {
  const users = new Set<{ sessionId: string; onMessage: (message: RtMessage) => void }>();
  const watchers = new Map<string, number>();
  const listeners = new Set<(state: ChannelState) => void>();
  let state: ChannelState = { online: false, busOk: null };
  let client: HubClient | null = null;

  const publish = (next: Partial<ChannelState>): void => {
    state = { ...state, ...next };
    for (const listener of [...listeners]) listener(state);
  };

  const shared = (): HubClient =>
    (client ??= createClient({
      onMessage: (message) => {
        for (const user of [...users]) {
          const mine = message.session_id === undefined || message.session_id === user.sessionId;
          if (mine && users.has(user)) user.onMessage(message);
        }
      },
      onStatus: (online) => publish({ online }),
      onBus: (busOk) => publish({ busOk }),
      onRevoked: (reason) => onSessionLost(signedOutOf(reason) ?? 'EXPIRED'),
    }));

  return {
    use(sessionId, onMessage) {
      const user = { sessionId, onMessage };
      const channel = shared();
      if (users.size === 0) channel.start();
      users.add(user);
      const count = watchers.get(sessionId) ?? 0;
      watchers.set(sessionId, count + 1);
      if (count === 0) channel.watch(sessionId);
      return () => {
        if (!users.delete(user)) return;
        const left = (watchers.get(sessionId) ?? 1) - 1;
        if (left > 0) {
          watchers.set(sessionId, left);
        } else {
          watchers.delete(sessionId);
          channel.unwatch(sessionId);
        }
        if (users.size === 0) channel.stop();
      };
    },
    probe: () => client?.probe(),
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
