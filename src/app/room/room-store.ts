// The room store: what the device check hands to the class (the microphone and camera choice) and
// the media-room token of each subject the student is in. Memory only: a reload asks again.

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

export interface RoomStoreState {
  media: MediaPrefs;
  joins: Readonly<Record<string, RoomJoin>>;
  setMedia: (media: MediaPrefs) => void;
  setJoin: (subjectId: string, join: RoomJoin | null) => void;
}

export const useRoomStore = create<RoomStoreState>()((set) => ({
  media: FRESH_MEDIA,
  joins: {},
  setMedia: (media) => set({ media }),
  setJoin: (subjectId, join) =>
    set(({ joins }) => {
      const rest = { ...joins };
      if (join) rest[subjectId] = join;
      else delete rest[subjectId];
      return { joins: rest };
    }),
}));
