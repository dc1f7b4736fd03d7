// The media room of the class: the port's adapter for the address the server handed out, the
// room's state for the screen (own quality, remote participants), and the microphone and camera.
// Only the development server's stand-in address has an adapter in this build; any other address
// reports a media failure, which never takes the student out of class.

import {
  createStandInRoom,
  isStandInAddress,
  type LeaveReason,
  type MediaRoom,
  type NetLevel,
  type RemoteInfo,
  type RoomState,
} from '@veltra/classroom-kit/livekit';
import { useEffect, useRef, useState } from 'react';
import { GRAPHQL_URL } from '../../lib/shell';
import type { RoomConnection } from './steps';

export function createMediaRoom(connection: RoomConnection): MediaRoom | null {
  if (!isStandInAddress(connection.url)) return null;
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
 * Connects while mounted with this connection; `onLeave` hears a departure the media side started
 * (another device, a removal, the room deleted, the connection given up).
 */
export function useClassMedia(
  connection: RoomConnection | null,
  choice: MediaChoice,
  onLeave: (reason: LeaveReason) => void,
): ClassMedia {
  const [media, setMedia] = useState<ClassMedia>(START);
  const room = useRef<MediaRoom | null>(null);
  const leave = useRef(onLeave);
  leave.current = onLeave;

  useEffect(() => {
    if (!connection) return;
    const next = createMediaRoom(connection);
    room.current = next;
    if (!next) {
      setMedia({ ...START, state: 'failed' });
      return;
    }
    const stop = next.listen((event) => {
      if (event.type === 'disconnected') {
        if (event.reason !== 'client') leave.current(event.reason);
        return;
      }
      setMedia((m) => {
        if (event.type === 'remotes') return { ...m, remotes: event.remotes };
        if (event.type === 'quality') return { ...m, quality: event.level };
        const since = event.state === 'reconnecting' ? (m.reconnectingSince ?? Date.now()) : null;
        return { ...m, state: event.state, reconnectingSince: since };
      });
    });
    void next.connect(connection.url, connection.token).catch(() => undefined);
    return () => {
      stop();
      room.current = null;
      void next.disconnect();
    };
  }, [connection]);

  useEffect(() => {
    void room.current?.setMicrophoneEnabled(choice.micOn).catch(() => undefined);
  }, [choice.micOn, media.state]);
  useEffect(() => {
    void room.current?.setCameraEnabled(choice.camOn).catch(() => undefined);
  }, [choice.camOn, media.state]);
  return media;
}
