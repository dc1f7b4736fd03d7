// The media port: the part of a LiveKit client that the room uses, so that the real client and the
// development stand-in for the media server can take each other's place.

import type { LeaveReason, NetLevel } from './rules';

export type RoomState =
  'idle' | 'connecting' | 'connected' | 'reconnecting' | 'disconnected' | 'failed';

export interface RemoteInfo {
  identity: string;
  name: string;
  micOn: boolean;
  camOn: boolean;
  speaking: boolean;
  quality: NetLevel | null;
}

export type MediaEvent =
  | { type: 'state'; state: RoomState }
  | { type: 'remotes'; remotes: RemoteInfo[] }
  | { type: 'quality'; level: NetLevel | null }
  | { type: 'disconnected'; reason: LeaveReason };

export interface MediaRoom {
  /** Rejects when the media server cannot be reached or refuses the token. */
  connect(url: string, token: string): Promise<void>;
  /** A leave started by this device. */
  disconnect(): Promise<void>;
  setMicrophoneEnabled(on: boolean, deviceId?: string): Promise<void>;
  setCameraEnabled(on: boolean, deviceId?: string): Promise<void>;
  /** Listens to the room's events; returns the way to stop. */
  listen(listener: (event: MediaEvent) => void): () => void;
}

export interface MediaPort {
  createRoom(): MediaRoom;
}
