// The app's one classroom control channel and the hooks screens use it through. The client is
// created on first use and runs only while some screen watches a class session; a revoked sign-in
// takes the same session-lost path as a refused GraphQL request.

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { reportSessionLost } from '../api/graphql';
import {
  createSessionChannelHub,
  type ChannelState,
  type SessionChannelHub,
} from '../lib/realtime/channel-hub';
import { RtClient } from '../lib/realtime/client';
import type { RtMessage } from '../lib/realtime/messages';
import { safetyPollMs } from '../lib/realtime/pacing';
import { CONNECT_GRACE_MS, createSessionGaps } from '../lib/realtime/session-gaps';
import { RT_URL, rtProtocols } from '../lib/shell';
import { systemRandom, systemTimers, type Random, type Timers } from '../lib/timers';

export interface SessionChannelHandlers {
  /** Notices of this class session, and those that concern no session. */
  onMessage: (message: RtMessage) => void;
  /** Notices may have been lost while the socket was down: read everything again. */
  onResync: () => void;
  /** The lighter read while the socket is down; `onResync` when not given. */
  onOfflinePoll?: () => void;
}

export interface AppChannel {
  /** Watches the class session while the calling screen is mounted; null watches nothing. */
  useSessionChannel: (
    sessionId: string | null,
    handlers: SessionChannelHandlers,
  ) => { offline: boolean };
  useRtOnline: () => boolean;
  useRtBusOk: () => boolean | null;
  /** The polling interval of the in-class queries; 0 = no polling. */
  useSafetyPollMs: (active: boolean) => number;
  /** Another channel of the app just failed: find out now whether this one is still alive. */
  probeRt: () => void;
}

export function createAppChannel(
  hub: SessionChannelHub,
  timers: Timers = systemTimers,
  random: Random = systemRandom,
): AppChannel {
  const subscribe = (listener: () => void) => hub.subscribe(listener);
  const useChannelState = <T>(select: (state: ChannelState) => T): T =>
    useSyncExternalStore(subscribe, () => select(hub.state()));

  function useSessionChannel(sessionId: string | null, handlers: SessionChannelHandlers) {
    const latest = useRef(handlers);
    useEffect(() => {
      latest.current = handlers;
    });
    const [offline, setOffline] = useState(false);
    useEffect(() => {
      if (!sessionId) return;
      const gaps = createSessionGaps({
        onResync: () => latest.current.onResync(),
        onOfflinePoll: () => (latest.current.onOfflinePoll ?? latest.current.onResync)(),
        timers,
        random,
      });
      const report = (state: ChannelState): void => {
        gaps.setOnline(state.online);
        setOffline(gaps.isOffline());
      };
      const unsubscribe = hub.subscribe(report);
      const release = hub.use(sessionId, (message) => latest.current.onMessage(message));
      report(hub.state());
      // The first connection is not a loss; past the grace period a socket still down is one.
      const grace = timers.setTimeout(() => setOffline(gaps.isOffline()), CONNECT_GRACE_MS);
      return () => {
        timers.clearTimeout(grace);
        unsubscribe();
        release();
        gaps.dispose();
        setOffline(false);
      };
    }, [sessionId]);
    return { offline };
  }

  function useSafetyPollMs(active: boolean): number {
    const [jitter] = useState(random);
    const online = useChannelState((state) => state.online);
    const busOk = useChannelState((state) => state.busOk);
    return active ? safetyPollMs(online, busOk, jitter) : 0;
  }

  return {
    useSessionChannel,
    useRtOnline: () => useChannelState((state) => state.online),
    useRtBusOk: () => useChannelState((state) => state.busOk),
    useSafetyPollMs,
    probeRt: () => hub.probe(),
  };
}

const appHub = createSessionChannelHub(
  (callbacks) => new RtClient({ url: RT_URL, protocols: rtProtocols, ...callbacks }),
  reportSessionLost,
);

export const { useSessionChannel, useRtOnline, useRtBusOk, useSafetyPollMs, probeRt } =
  createAppChannel(appHub);

/**
 * Keeps watching a class while one screen hands over to the next (the waiting room to the class):
 * without it the channel would stop and start again, and a notice sent in between never arrives.
 */
export function holdSessionWatch(sessionId: string): () => void {
  return appHub.use(sessionId, () => undefined);
}
