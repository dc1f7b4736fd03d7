// The real LiveKit client behind the media port: the only media adapter of a release build.

import { DisconnectReason, Room } from 'livekit-client';
import { createLiveKitRoom, type LiveKitSeam } from './livekit-room';
import type { MediaRoom } from './port';

export const liveKitSeam: LiveKitSeam = {
  createRoom: (options) => new Room(options),
  disconnectReasonName: (reason) => (reason === undefined ? undefined : DisconnectReason[reason]),
};

export function createClientRoom(): MediaRoom {
  return createLiveKitRoom(liveKitSeam);
}
