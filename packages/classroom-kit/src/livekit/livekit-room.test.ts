// The LiveKit adapter against a fake client room at the seam: no LiveKit media server can run
// here, so what is checked is the mapping of the client's states, departures, participants and
// quality scores onto the media port, and what the adapter asks of the client.

import { describe, expect, it, vi } from 'vitest';
import {
  CLASS_ROOM_OPTIONS,
  createLiveKitRoom,
  remoteInfoOf,
  roomStateOf,
  type ClassRoomOptions,
  type LiveKitParticipant,
  type LiveKitRoomLike,
} from './livekit-room';
import type { MediaEvent, RoomState } from './port';

function person(identity: string, fields: Partial<LiveKitParticipant> = {}): LiveKitParticipant {
  return {
    identity,
    name: `Tên ${identity}`,
    isMicrophoneEnabled: true,
    isCameraEnabled: false,
    isSpeaking: false,
    connectionQuality: 'good',
    ...fields,
  };
}

/** A client room that records what it was asked and lets the test fire its events. */
function fakeClient(connectFails = false) {
  const handlers = new Map<string, Set<(...args: never[]) => void>>();
  const remotes = new Map<string, LiveKitParticipant>();
  const local = {
    ...person('acc-me'),
    setMicrophoneEnabled: vi.fn(() => Promise.resolve()),
    setCameraEnabled: vi.fn(() => Promise.resolve()),
  };
  const calls = {
    connect: vi.fn(() => (connectFails ? Promise.reject(new Error('refused')) : Promise.resolve())),
    disconnect: vi.fn(() => Promise.resolve()),
    startAudio: vi.fn(() => Promise.resolve()),
  };
  const room: LiveKitRoomLike = {
    on: (event, fn) => handlers.set(event, (handlers.get(event) ?? new Set()).add(fn)),
    off: (event, fn) => handlers.get(event)?.delete(fn),
    ...calls,
    remoteParticipants: remotes,
    localParticipant: local,
  };
  const fire = (event: string, ...args: unknown[]) =>
    handlers.get(event)?.forEach((fn) => (fn as (...a: unknown[]) => void)(...args));
  let options: ClassRoomOptions | null = null;
  const reasons = ['UNKNOWN_REASON', 'CLIENT_INITIATED', 'DUPLICATE_IDENTITY', 'SERVER_SHUTDOWN'];
  const seam = {
    createRoom: (given: ClassRoomOptions) => ((options = given), room),
    disconnectReasonName: (reason: number | undefined) =>
      reason === undefined ? undefined : reasons[reason],
  };
  const media = createLiveKitRoom(seam);
  const events: MediaEvent[] = [];
  media.listen((event) => events.push(event));
  return { calls, remotes, local, fire, media, events, options: () => options, handlers };
}

describe('the client state as the room state', () => {
  it.each<[string, RoomState]>([
    ['connecting', 'connecting'],
    ['connected', 'connected'],
    ['reconnecting', 'reconnecting'],
    ['signalReconnecting', 'reconnecting'],
    ['disconnected', 'disconnected'],
  ])('%s → %s', (client, room) => {
    expect(roomStateOf(client)).toBe(room);
  });
});

describe('participants as the class draws them', () => {
  it.each<[string, Partial<LiveKitParticipant>, Partial<ReturnType<typeof remoteInfoOf>>]>([
    ['speaking with the microphone on', { isSpeaking: true }, { speaking: true, micOn: true }],
    [
      'a muted microphone never speaks',
      { isSpeaking: true, isMicrophoneEnabled: false },
      { speaking: false, micOn: false },
    ],
    ['no name: the identity', { name: '' }, { name: 'acc-2' }],
    ['excellent quality', { connectionQuality: 'excellent' }, { quality: 3 }],
    ['lost quality', { connectionQuality: 'lost' }, { quality: 1 }],
    ['no score yet', { connectionQuality: 'unknown' }, { quality: null }],
    ['camera on', { isCameraEnabled: true }, { camOn: true }],
  ])('%s', (_case, fields, expected) => {
    expect(remoteInfoOf(person('acc-2', fields))).toMatchObject(expected);
  });
});

describe('the adapter', () => {
  it('opens the room with the class options, then starts audio playback', async () => {
    const client = fakeClient();
    client.remotes.set('acc-t', person('acc-t'));
    await client.media.connect('wss://media.example/', 'jwt');
    expect(client.options()).toEqual(CLASS_ROOM_OPTIONS);
    expect(CLASS_ROOM_OPTIONS).toEqual({
      adaptiveStream: true,
      dynacast: true,
      disconnectOnPageLeave: false,
      publishDefaults: { simulcast: true, red: true, dtx: true },
    });
    expect(client.calls.connect).toHaveBeenCalledWith('wss://media.example/', 'jwt');
    expect(client.calls.startAudio).toHaveBeenCalledTimes(1);
    expect(client.events).toEqual([
      { type: 'state', state: 'connecting' },
      { type: 'remotes', remotes: [remoteInfoOf(person('acc-t'))] },
    ]);
  });

  it('a refused connection is the failed state', async () => {
    const client = fakeClient(true);
    await expect(client.media.connect('wss://m', 'jwt')).rejects.toThrow('refused');
    expect(client.events.at(-1)).toEqual({ type: 'state', state: 'failed' });
  });

  it.each([
    [2, 'duplicate'],
    [1, 'client'],
    [3, 'other'],
    [undefined, 'other'],
  ])('a departure with reason %s is "%s"', (reason, leave) => {
    const client = fakeClient();
    client.fire('disconnected', reason);
    expect(client.events).toEqual([
      { type: 'state', state: 'disconnected' },
      { type: 'disconnected', reason: leave },
    ]);
  });

  it('follows the connection, the roster and the quality of this device and of others', () => {
    const client = fakeClient();
    client.fire('connectionStateChanged', 'connected');
    client.fire('connectionStateChanged', 'signalReconnecting');
    client.fire('connectionStateChanged', 'reconnecting');
    client.remotes.set('acc-t', person('acc-t', { isSpeaking: true }));
    client.fire('participantConnected', client.remotes.get('acc-t'));
    client.fire('connectionQualityChanged', 'poor', client.local);
    client.fire('connectionQualityChanged', 'excellent', client.remotes.get('acc-t'));
    expect(client.events.map((e) => (e.type === 'remotes' ? e.remotes.length : e))).toEqual([
      { type: 'state', state: 'connected' },
      { type: 'state', state: 'reconnecting' },
      1,
      { type: 'quality', level: 1 },
      1,
    ]);
  });

  it('publishes with the chosen device, and leaves without reporting its own departure', async () => {
    const client = fakeClient();
    await client.media.setMicrophoneEnabled(true, 'mic-2');
    await client.media.setCameraEnabled(false);
    expect(client.local.setMicrophoneEnabled).toHaveBeenCalledWith(true, { deviceId: 'mic-2' });
    expect(client.local.setCameraEnabled).toHaveBeenCalledWith(false, undefined);
    await client.media.disconnect();
    client.fire('disconnected', 1);
    expect(client.calls.disconnect).toHaveBeenCalledTimes(1);
    expect(client.events).toEqual([{ type: 'state', state: 'disconnected' }]);
    expect([...client.handlers.values()].every((set) => set.size === 0)).toBe(true);
  });
});
