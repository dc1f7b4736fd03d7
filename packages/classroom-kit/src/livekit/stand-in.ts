// The development stand-in's side in the app: a media room that reads the development server's
// scripted room instead of talking to a media server. It never reaches a release build; the room
// picks it only for the address the development server hands out when it stands in.

import type { MediaEvent, MediaRoom, RemoteInfo, RoomState } from './port';
import { leaveReasonOf, qualityLevel, type LeaveReason } from './rules';

/** The media address of the development server's stand-in. */
export const STAND_IN_MEDIA_PATH = '/edu/media';
export const STAND_IN_POLL_MS = 500;

export function isStandInAddress(url: string): boolean {
  return url === STAND_IN_MEDIA_PATH;
}

interface StandInAnswer {
  state: 'connected' | 'reconnecting';
  leave: string | null;
  quality: string | null;
  participants: {
    identity: string;
    name: string;
    micOn: boolean;
    camOn: boolean;
    speaking: boolean;
    quality: string | null;
  }[];
}

const STAND_IN_LEAVES: Readonly<Record<string, LeaveReason>> = {
  duplicate: 'duplicate',
  removed: 'removed',
  roomDeleted: 'roomDeleted',
};

export interface StandInDeps {
  /** The full address of the stand-in's room reads, for its media address. */
  roomUrl: (mediaUrl: string) => string;
  fetch: typeof fetch;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (handle: never) => void;
}

export function createStandInRoom(deps: StandInDeps): MediaRoom {
  const listeners = new Set<(event: MediaEvent) => void>();
  const emit = (event: MediaEvent) => listeners.forEach((listener) => listener(event));
  let poll: unknown = null;
  let state: RoomState = 'idle';
  let reading = false;

  const setState = (next: RoomState) => {
    if (next === state) return;
    state = next;
    emit({ type: 'state', state });
  };
  const stop = () => {
    if (poll !== null) deps.clearInterval(poll as never);
    poll = null;
  };
  const leave = (reason: LeaveReason) => {
    stop();
    setState('disconnected');
    emit({ type: 'disconnected', reason });
  };

  async function read(url: string, token: string): Promise<StandInAnswer | 'refused'> {
    const response = await deps.fetch(url, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}` },
    });
    if (response.status === 401) return 'refused';
    if (!response.ok) throw new Error(`media stand-in ${response.status}`);
    return (await response.json()) as StandInAnswer;
  }

  function apply(answer: StandInAnswer): void {
    if (answer.leave !== null) {
      leave(STAND_IN_LEAVES[answer.leave] ?? leaveReasonOf(undefined));
      return;
    }
    setState(answer.state);
    emit({ type: 'quality', level: answer.quality === null ? null : qualityLevel(answer.quality) });
    const remotes: RemoteInfo[] = answer.participants.map((p) => ({
      ...p,
      quality: p.quality === null ? null : qualityLevel(p.quality),
    }));
    emit({ type: 'remotes', remotes });
  }

  return {
    async connect(mediaUrl, token) {
      const url = deps.roomUrl(mediaUrl);
      setState('connecting');
      const first = await read(url, token).catch(() => 'unreachable' as const);
      if (first === 'refused' || first === 'unreachable') {
        setState('failed');
        throw new Error('media stand-in refused the connection');
      }
      apply(first);
      poll = deps.setInterval(() => {
        if (reading || poll === null) return;
        reading = true;
        void read(url, token)
          .then((answer) => {
            if (poll === null) return;
            if (answer === 'refused') leave('other');
            else apply(answer);
          })
          // A read that does not get through is a connection that does not: the client reconnects.
          .catch(() => poll !== null && setState('reconnecting'))
          .finally(() => (reading = false));
      }, STAND_IN_POLL_MS);
    },
    disconnect() {
      stop();
      setState('disconnected');
      return Promise.resolve();
    },
    setMicrophoneEnabled: () => Promise.resolve(),
    setCameraEnabled: () => Promise.resolve(),
    listen(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
