// The room store: what the device check hands to the class (the microphone and camera choice), the
// media-room token of each subject the student is in, and the notice page that ended a visit.
// Memory only: a reload asks again.

import { create } from 'zustand';
import type { RoomJoin } from './steps';

export interface MediaPrefs {
  micOn: boolean;
  camOn: boolean;
  micDeviceId?: string;
  camDeviceId?: string;
}

/** Each visit of the device check starts from here. */
export const FRESH_MEDIA: MediaPrefs = { micOn: true, camOn: true };

/** What a notice page needs of the class it ended; the page itself draws the words. */
export interface NoticeClass {
  sessionId: string;
  subject: string;
  className: string;
}

export type RoomNotice = NoticeClass &
  (
    | { kind: 'ended'; endedAt: string | null }
    | { kind: 'switched'; deviceLabel: string | null }
    /** `lostAt`: the loss mark of a network loss, from which the page comes back by itself. */
    | { kind: 'lost'; lostAt: number | null }
  );

export interface RoomStoreState {
  media: MediaPrefs;
  joins: Readonly<Record<string, RoomJoin>>;
  notices: Readonly<Record<string, RoomNotice>>;
  setMedia: (media: MediaPrefs) => void;
  setJoin: (subjectId: string, join: RoomJoin | null) => void;
  setNotice: (subjectId: string, notice: RoomNotice | null) => void;
}

function withEntry<T>(map: Readonly<Record<string, T>>, key: string, value: T | null) {
  const rest = { ...map };
  if (value === null) delete rest[key];
  else rest[key] = value;
  return rest;
}

export const useRoomStore = create<RoomStoreState>()((set) => ({
  media: FRESH_MEDIA,
  joins: {},
  notices: {},
  setMedia: (media) => set({ media }),
  setJoin: (subjectId, join) => set(({ joins }) => ({ joins: withEntry(joins, subjectId, join) })),
  setNotice: (subjectId, notice) =>
    set(({ notices }) => ({ notices: withEntry(notices, subjectId, notice) })),
}));
