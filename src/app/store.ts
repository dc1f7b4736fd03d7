// The app store: short-lived state carried between screens, in memory only. The one exception is
// the signed-out reason, which is also remembered for ten minutes so a reload still shows it.

import { create } from 'zustand';
import type { ClassroomLoginResultFragment } from '../generated/gql/graphql';
import { rememberedSignedOut, rememberSignedOut } from '../lib/shell';
import type { SignedOut } from './signed-out';

export interface Pending {
  ticket: string;
  fullName: string;
  kind: string | null;
  /** The slip password just typed, held only to check that the new one differs from it. */
  slipPassword: string;
  username: string;
}

export type LimitDevice = NonNullable<
  NonNullable<ClassroomLoginResultFragment['deviceLimit']>['current']
>;

export interface DeviceLimitData {
  ticket: string;
  maxDevices: number;
  current: LimitDevice | null;
  others: LimitDevice[];
}

export type Notice = 'deviceExpired' | null;

export interface Flash {
  kind: 'info' | 'success';
  title: string;
  text?: string;
}

export interface ClassroomState {
  pending: Pending | null;
  deviceLimit: DeviceLimitData | null;
  notice: Notice;
  signedOut: SignedOut | null;
  flash: Flash | null;
  returnTo: string | null;
  schoolName: string;
  schoolLogo: string | null;
  draftUsername: string;
  setPending: (pending: Pending | null) => void;
  setDeviceLimit: (deviceLimit: DeviceLimitData | null) => void;
  setNotice: (notice: Notice) => void;
  setSignedOut: (signedOut: SignedOut | null) => void;
  setFlash: (flash: Flash | null) => void;
  setReturnTo: (returnTo: string | null) => void;
  setSchoolName: (schoolName: string) => void;
  setSchoolLogo: (schoolLogo: string | null) => void;
  setDraftUsername: (draftUsername: string) => void;
  reset: () => void;
}

export interface ClassroomStoreDeps {
  now: () => number;
  remembered: (now: number) => string | null;
  remember: (reason: string | null, now: number) => void;
}

export function createClassroomStore(deps: ClassroomStoreDeps) {
  return create<ClassroomState>()((set) => ({
    pending: null,
    deviceLimit: null,
    notice: null,
    signedOut: deps.remembered(deps.now()) as SignedOut | null,
    flash: null,
    returnTo: null,
    schoolName: '',
    schoolLogo: null,
    draftUsername: '',
    setPending: (pending) => set({ pending }),
    setDeviceLimit: (deviceLimit) => set({ deviceLimit }),
    setNotice: (notice) => set({ notice }),
    setSignedOut: (signedOut) => {
      deps.remember(signedOut, deps.now());
      set({ signedOut });
    },
    setFlash: (flash) => set({ flash }),
    setReturnTo: (returnTo) => set({ returnTo }),
    setSchoolName: (schoolName) => set({ schoolName }),
    setSchoolLogo: (schoolLogo) => set({ schoolLogo }),
    setDraftUsername: (draftUsername) => set({ draftUsername }),
    reset: () => {
      deps.remember(null, deps.now());
      set({ pending: null, deviceLimit: null, draftUsername: '', signedOut: null });
    },
  }));
}

export const useClassroom = createClassroomStore({
  now: () => Date.now(),
  remembered: rememberedSignedOut,
  remember: rememberSignedOut,
});
