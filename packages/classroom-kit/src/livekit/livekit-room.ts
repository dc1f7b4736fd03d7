// The media port on a LiveKit client room: the client's connection states, departures,
// participants and quality scores become the port's events. The client itself comes through a
// narrow seam (`LiveKitSeam`), so the mapping can be checked without a media server.

import type { MediaEvent, MediaRoom, RemoteInfo, RoomState } from './port';
import { leaveReasonOf, qualityLevel } from './rules';

/** The participant fields the room draws from. */
export interface LiveKitParticipant {
  identity: string;
  name?: string;
  isMicrophoneEnabled: boolean;
  isCameraEnabled: boolean;
  isSpeaking: boolean;
  connectionQuality: string;
}

export interface LiveKitLocalParticipant extends LiveKitParticipant {
  setMicrophoneEnabled(on: boolean, options?: { deviceId?: string }): Promise<unknown>;
  setCameraEnabled(on: boolean, options?: { deviceId?: string }): Promise<unknown>;
}

/** The part of the client's room object the adapter uses. */
export interface LiveKitRoomLike {
  on(event: string, listener: (...args: never[]) => void): unknown;
  off(event: string, listener: (...args: never[]) => void): unknown;
  connect(url: string, token: string): Promise<void>;
  disconnect(): Promise<void>;
  startAudio(): Promise<void>;
  remoteParticipants: ReadonlyMap<string, LiveKitParticipant>;
  localParticipant: LiveKitLocalParticipant;
}

/** The room options the class uses; see `CLASS_ROOM_OPTIONS`. */
export interface ClassRoomOptions {
  adaptiveStream: boolean;
  dynacast: boolean;
  disconnectOnPageLeave: boolean;
  publishDefaults: { simulcast: boolean; red: boolean; dtx: boolean };
}

export interface LiveKitSeam {
  createRoom(options: ClassRoomOptions): LiveKitRoomLike;
  /** The name of the client's numeric disconnect reason ("DUPLICATE_IDENTITY"…). */
  disconnectReasonName(reason: number | undefined): string | undefined;
}

/**
 * Video follows the tile's size and pauses out of view; a reload or a closed page is a network
 * loss for the server (a return within its grace is a rejoin), not a clean leave.
 */
export const CLASS_ROOM_OPTIONS: ClassRoomOptions = {
  adaptiveStream: true,
  dynacast: true,
  disconnectOnPageLeave: false,
  publishDefaults: { simulcast: true, red: true, dtx: true },
};

/** The client's connection state as the room's; the signal channel's reconnect counts too. */
export function roomStateOf(state: string): RoomState {
  switch (state) {
    case 'connecting':
      return 'connecting';
    case 'connected':
      return 'connected';
    case 'reconnecting':
    case 'signalReconnecting':
      return 'reconnecting';
    default:
      return 'disconnected';
  }
}

/** A participant as the class draws it; speaking counts only with the microphone on. */
export function remoteInfoOf(participant: LiveKitParticipant): RemoteInfo {
  const micOn = participant.isMicrophoneEnabled;
  return {
    identity: participant.identity,
    name: participant.name || participant.identity,
    micOn,
    camOn: participant.isCameraEnabled,
    speaking: micOn && participant.isSpeaking,
    quality: qualityLevel(participant.connectionQuality),
  };
}

/** Client events after which the participants are drawn again. */
const ROSTER_EVENTS = [
  'participantConnected',
  'participantDisconnected',
  'participantNameChanged',
  'trackPublished',
  'trackUnpublished',
  'trackMuted',
  'trackUnmuted',
  'activeSpeakersChanged',
] as const;

export function createLiveKitRoom(seam: LiveKitSeam): MediaRoom {
  const listeners = new Set<(event: MediaEvent) => void>();
  const emit = (event: MediaEvent) => listeners.forEach((listener) => listener(event));
  const room = seam.createRoom(CLASS_ROOM_OPTIONS);
  let state: RoomState = 'idle';

  const setState = (next: RoomState) => {
    if (next === state) return;
    state = next;
    emit({ type: 'state', state });
  };
  const drawRoster = () =>
    emit({ type: 'remotes', remotes: [...room.remoteParticipants.values()].map(remoteInfoOf) });
  const onState = (next: string) => setState(roomStateOf(next));
  const onQuality = (quality: string, participant: LiveKitParticipant) => {
    if (participant.identity === room.localParticipant.identity) {
      emit({ type: 'quality', level: qualityLevel(quality) });
    } else drawRoster();
  };
  const onDisconnected = (reason?: number) => {
    setState('disconnected');
    emit({ type: 'disconnected', reason: leaveReasonOf(seam.disconnectReasonName(reason)) });
  };

  const subscriptions: [string, (...args: never[]) => void][] = [
    ['connectionStateChanged', onState],
    ['connectionQualityChanged', onQuality],
    ['disconnected', onDisconnected],
    ...ROSTER_EVENTS.map((event): [string, () => void] => [event, drawRoster]),
  ];
  for (const [event, listener] of subscriptions) room.on(event, listener);

  return {
    async connect(url, token) {
      setState('connecting');
      try {
        await room.connect(url, token);
      } catch (error) {
        setState('failed');
        throw error;
      }
      drawRoster();
      // The click that led into class still counts as a gesture for starting playback.
      void room.startAudio().catch(() => undefined);
    },
    async disconnect() {
      for (const [event, listener] of subscriptions) room.off(event, listener);
      await room.disconnect();
      setState('disconnected');
    },
    async setMicrophoneEnabled(on, deviceId) {
      await room.localParticipant.setMicrophoneEnabled(on, deviceId ? { deviceId } : undefined);
    },
    async setCameraEnabled(on, deviceId) {
      await room.localParticipant.setCameraEnabled(on, deviceId ? { deviceId } : undefined);
    },
    listen(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
