// What the waiting room says, from where the class stands: the title and text of each situation,
// and the two status pills. Keys of the room string table.

export type AgeBand = 'LITTLE' | 'KID' | 'TEEN' | 'SENIOR';
export type WaitPhase = 'joining' | 'waiting' | 'admitted';

export interface WaitingFacts {
  teacherPresent: boolean;
  /** The class runs and its main teacher was present but is gone. */
  teacherAway: boolean;
  /** The entry was made because another device of the student is in class. */
  otherDevice: boolean;
  ageBand: AgeBand | null;
  /** The locked form: whether the room is known to be unlocked now (null: unknown). */
  locked?: { unlocked: boolean | null };
}

export interface WaitingWords {
  title: string;
  text: string | null;
}

export function waitingWords(facts: WaitingFacts): WaitingWords {
  if (facts.locked) {
    return facts.locked.unlocked === true
      ? { title: 'lockedRoomOpenT', text: null }
      : { title: 'lockedRoomT', text: 'lockedRoomText' };
  }
  if (facts.teacherPresent) {
    return { title: 'waitTitle', text: facts.otherDevice ? 'otherDevText' : 'waitText' };
  }
  if (facts.teacherAway) {
    const little = facts.ageBand === 'LITTLE';
    return { title: 'teacherAway', text: little ? 'waitAwayTextLittle' : 'waitAwayText' };
  }
  if (facts.ageBand === null) return { title: 'noTeacher', text: 'noTeacherText' };
  return facts.ageBand === 'LITTLE'
    ? { title: 'waitSoonTLittle', text: 'waitSoonTextLittle' }
    : { title: 'waitSoonT', text: 'waitSoonText' };
}

/** The status pill of the phase; the busy phases spin. */
export function phasePill(phase: WaitPhase, otherDevice: boolean): { key: string; busy: boolean } {
  if (phase === 'admitted') return { key: 'admittedNow', busy: true };
  if (phase === 'joining') return { key: 'joiningLobby', busy: true };
  return { key: otherDevice ? 'otherDev' : 'inLobby', busy: false };
}

/** "Lớp đang học" once the start time has passed by the machine's clock, else the start time. */
export function timePill(startsAt: number | null, now: number): 'classOnNow' | 'startsAt' {
  return startsAt !== null && startsAt <= now ? 'classOnNow' : 'startsAt';
}
