// The media connection's decisions that do not need the media client: the loss mark, what is
// received on a weak network, who may receive the student's tracks, how publishing failures read.

import { mediaProblemOf, type MediaProblem } from '../room/devices';

export type LeaveReason = 'client' | 'duplicate' | 'removed' | 'roomDeleted' | 'lost' | 'other';
/** 3 = excellent, 2 = good, 1 = poor or lost. */
export type NetLevel = 1 | 2 | 3;
export type FallbackLevel = 0 | 1 | 2;
export type RoomMediaProblem = MediaProblem | 'network';

/** The realtime channel may move the loss mark back by at most this much. */
export const LOST_HINT_LEAD_MS = 15_000;
export const RECONNECT_WINDOW_MS = 60_000;
export const MEDIA_ENABLE_TIMEOUT_MS = 8_000;
export const TICK_MS = 250;
export const POOR_TO_AUDIO_MS = 5_000;
export const POOR_TO_ALL_AUDIO_MS = 10_000;
export const GOOD_TO_RESTORE_MS = 10_000;

/**
 * When the connection was lost: the media client's reconnecting moment, moved back to when the
 * realtime channel went offline (it usually notices 10–15 s earlier), by at most LOST_HINT_LEAD_MS.
 */
export function lostSince(reconnectingSince: number, lostHint: number | null): number {
  const hint = lostHint ?? Number.POSITIVE_INFINITY;
  return Math.min(reconnectingSince, Math.max(hint, reconnectingSince - LOST_HINT_LEAD_MS));
}

const LEAVE_REASONS: Readonly<Record<string, LeaveReason>> = {
  CLIENT_INITIATED: 'client',
  DUPLICATE_IDENTITY: 'duplicate',
  PARTICIPANT_REMOVED: 'removed',
  ROOM_DELETED: 'roomDeleted',
};

/** The room's leave reason for the media client's disconnect reason name. */
export function leaveReasonOf(clientReason: string | undefined): LeaveReason {
  return (clientReason !== undefined ? LEAVE_REASONS[clientReason] : undefined) ?? 'other';
}

/** The client's quality score as a level; unknown scores give null. */
export function qualityLevel(score: string): NetLevel | null {
  if (score === 'excellent') return 3;
  if (score === 'good') return 2;
  return score === 'poor' || score === 'lost' ? 1 : null;
}

/** The level of a packet loss ratio over one sampling interval. */
export function lossLevel(lost: number, received: number): NetLevel | null {
  const total = lost + received;
  if (total <= 0) return null;
  const ratio = lost / total;
  if (ratio <= 0.02) return 3;
  return ratio <= 0.08 ? 2 : 1;
}

/** Whether a camera is received at a fallback level: level 1 keeps only the speaker's video. */
export function receivesVideo(
  level: FallbackLevel,
  { isSpeaker, isLocal }: { isSpeaker: boolean; isLocal: boolean },
): boolean {
  if (isLocal || level === 0) return true;
  return level === 1 && isSpeaker;
}

export interface FallbackState {
  level: FallbackLevel;
  poorSince: number | null;
  goodSince: number | null;
  levelSince: number;
}

export const FALLBACK_START: FallbackState = {
  level: 0,
  poorSince: null,
  goodSince: null,
  levelSince: 0,
};

/** The weak-network fallback after one quality sample of the student's own connection. */
export function nextFallback(
  state: FallbackState,
  quality: NetLevel | null,
  now: number,
): FallbackState {
  if (quality === null) return state;
  if (quality === 1) {
    const poorSince = state.poorSince ?? now;
    const next = { ...state, poorSince, goodSince: null };
    if (state.level === 0 && now - poorSince >= POOR_TO_AUDIO_MS) {
      return { ...next, level: 1, levelSince: now };
    }
    if (state.level === 1 && now - state.levelSince >= POOR_TO_ALL_AUDIO_MS) {
      return { ...next, level: 2, levelSince: now };
    }
    return next;
  }
  const goodSince = state.goodSince ?? now;
  const next = { ...state, goodSince, poorSince: null };
  if (state.level > 0 && now - goodSince >= GOOD_TO_RESTORE_MS) {
    return { ...next, level: 0, levelSince: now };
  }
  return next;
}

export interface PublishedTrack {
  sid: string;
  source: 'camera' | 'microphone' | 'screen_share';
}

export interface AudienceState {
  /** Ids of the teacher and the assistant. */
  staff: readonly string[];
  /** The student's screen share and whether it is opened to the class yet. */
  screen: { sid: string; open: boolean } | null;
  peerCams: boolean;
}

/** Everyone may receive everything, or a list of allowed track ids per participant. */
export type AudiencePlan =
  { all: true } | { all: false; allowed: { identity: string; trackSids: string[] }[] };

const STAFF_WATCH_PREFIX = 'staff:';
const CAMERA_VIEW_PREFIX = 'cam:';

/** Who may receive which of the student's tracks. */
export function audiencePlan(
  state: AudienceState,
  tracks: readonly PublishedTrack[],
  others: readonly string[],
): AudiencePlan {
  const blocked = new Set<string>();
  if (state.screen && !state.screen.open) blocked.add(state.screen.sid);
  if (!state.peerCams) {
    for (const track of tracks) if (track.source === 'camera') blocked.add(track.sid);
  }
  const cameraViews = others.filter((identity) => identity.startsWith(CAMERA_VIEW_PREFIX));
  if (blocked.size === 0 && cameraViews.length === 0) return { all: true };
  const allSids = tracks.map((track) => track.sid);
  const allowed = others.map((identity) => {
    if (state.staff.includes(identity) || identity.startsWith(STAFF_WATCH_PREFIX)) {
      return { identity, trackSids: allSids };
    }
    if (identity.startsWith(CAMERA_VIEW_PREFIX)) {
      return {
        identity,
        trackSids: tracks.filter((track) => track.source === 'camera').map((track) => track.sid),
      };
    }
    return { identity, trackSids: allSids.filter((sid) => !blocked.has(sid)) };
  });
  return { all: false, allowed };
}

/** Publishing errors with a numeric code come from the client's own negotiation or connection. */
function isClientError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  if (typeof DOMException !== 'undefined' && error instanceof DOMException) return false;
  return typeof (error as { code?: unknown }).code === 'number';
}

/** Why publishing the microphone or camera failed. */
export function roomMediaProblemOf(error: unknown, hasInputOfKind: boolean): RoomMediaProblem {
  if (isClientError(error)) {
    return hasInputOfKind ? 'network' : 'none';
  }
  return mediaProblemOf(error);
}

/**
 * The media server address to connect to: an absolute address as given; one starting with "/"
 * (the web edition behind its own proxy) on the page's host, by the page's protocol.
 */
export function liveKitUrl(url: string, page: { protocol: string; host: string }): string {
  if (!url.startsWith('/')) return url;
  return `${page.protocol === 'https:' ? 'wss' : 'ws'}://${page.host}${url}`;
}
