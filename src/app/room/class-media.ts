// The media room of the class: the port's adapter for the address the server handed out, the
// room's state for the screen (own quality, remote participants), and the microphone and camera.
// A media room that cannot connect reports a media failure, which never takes the student out of
// class.

import {
  createStandInRoom,
  isStandInAddress,
  liveKitUrl,
  lostSince,
  RECONNECT_WINDOW_MS,
  type LeaveReason,
  type MediaRoom,
  type NetLevel,
  type RemoteInfo,
  type RoomState,
} from '@veltra/classroom-kit/livekit';
import { createClientRoom } from '@veltra/classroom-kit/livekit-client';
import { useEffect, useRef, useState } from 'react';
import { GRAPHQL_URL } from '../../lib/shell';
import type { RoomConnection } from './steps';

/** The development server's stand-in for its own media address, the LiveKit client otherwise. */
export function createMediaRoom(connection: RoomConnection): MediaRoom {
  if (!isStandInAddress(connection.url)) return createClientRoom();
  return createStandInRoom({
    // The API address may be relative to the page (the browser edition is served by the server).
    roomUrl: (mediaUrl) => new URL(`${mediaUrl}/room`, new URL(GRAPHQL_URL, location.href)).href,
    fetch: (input, init) => fetch(input, init),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (handle) => clearInterval(handle),
  });
}

export interface ClassMedia {
  state: RoomState;
  quality: NetLevel | null;
  remotes: RemoteInfo[];
  /** When the room began reconnecting, else null. */
  reconnectingSince: number | null;
}

const START: ClassMedia = { state: 'idle', quality: null, remotes: [], reconnectingSince: null };

export interface MediaChoice {
  micOn: boolean;
  camOn: boolean;
}

/**
 * Connects while mounted with this connection (null: no media room, e.g. while the seat is asked
 * for again); `onLeave` hears a departure the media side started (another device, a removal, the
 * room deleted) and, 60 s after the loss mark, the connection given up as "lost". The mark is when
 * the room began reconnecting, moved back to `lostHint` (when the realtime channel went offline).
 */
export function useClassMedia(
  connection: RoomConnection | null,
  choice: MediaChoice,
  onLeave: (reason: LeaveReason, lostSince?: number) => void,
  lostHint: number | null,
): ClassMedia {
  const [media, setMedia] = useState<ClassMedia>(START);
  const room = useRef<MediaRoom | null>(null);
  const leave = useRef(onLeave);
  leave.current = onLeave;
  const mark = useRef<number | null>(null);
  const hint = useRef(lostHint);
  hint.current = lostHint;

  useEffect(() => {
    setMedia(START);
    mark.current = null;
    if (!connection) return;
    const next = createMediaRoom(connection);
    room.current = next;
    const stop = next.listen((event) => {
      if (event.type === 'disconnected') {
        if (event.reason !== 'client') leave.current(event.reason, mark.current ?? undefined);
        return;
      }
      if (event.type === 'state') {
        if (event.state === 'reconnecting') {
          mark.current ??= lostSince(Date.now(), hint.current);
        } else if (event.state === 'connected') mark.current = null;
      }
      setMedia((m) => {
        if (event.type === 'remotes') return { ...m, remotes: event.remotes };
        if (event.type === 'quality') return { ...m, quality: event.level };
        const since = event.state === 'reconnecting' ? mark.current : null;
        return { ...m, state: event.state, reconnectingSince: since };
      });
    });
    // The stand-in reads its own address; the client needs a full one.
    const url = isStandInAddress(connection.url)
      ? connection.url
      : liveKitUrl(connection.url, location);
    void next.connect(url, connection.token).catch(() => undefined);
    return () => {
      stop();
      room.current = null;
      void next.disconnect();
    };
  }, [connection]);

  // Stuck reconnecting for the whole window: give up on this token, or the client would come back
  // later with it without a new join.
  const since = media.reconnectingSince;
  useEffect(() => {
    if (since === null) return;
    const timer = setTimeout(
      () => {
        const current = room.current;
        room.current = null;
        void current?.disconnect();
        leave.current('lost', since);
      },
      Math.max(0, since + RECONNECT_WINDOW_MS - Date.now()),
    );
    return () => clearTimeout(timer);
  }, [since]);

  useEffect(() => {
    void room.current?.setMicrophoneEnabled(choice.micOn).catch(() => undefined);
  }, [choice.micOn, media.state]);
  useEffect(() => {
    void room.current?.setCameraEnabled(choice.camOn).catch(() => undefined);
  }, [choice.camOn, media.state]);
  return media;
}
