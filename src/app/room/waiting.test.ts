import { describe, expect, it } from 'vitest';
import { phasePill, timePill, waitingWords, type WaitingFacts } from './waiting';

const none: WaitingFacts = {
  teacherPresent: false,
  teacherAway: false,
  otherDevice: false,
  ageBand: null,
};

describe('waitingWords', () => {
  it.each<[string, Partial<WaitingFacts>, string, string | null]>([
    ['teacher present', { teacherPresent: true }, 'waitTitle', 'waitText'],
    [
      'teacher present, another device',
      { teacherPresent: true, otherDevice: true },
      'waitTitle',
      'otherDevText',
    ],
    ['teacher away', { teacherAway: true, ageBand: 'TEEN' }, 'teacherAway', 'waitAwayText'],
    [
      'teacher away, little ones',
      { teacherAway: true, ageBand: 'LITTLE' },
      'teacherAway',
      'waitAwayTextLittle',
    ],
    ['no teacher yet, band unknown', {}, 'noTeacher', 'noTeacherText'],
    ['no teacher yet, little ones', { ageBand: 'LITTLE' }, 'waitSoonTLittle', 'waitSoonTextLittle'],
    ['no teacher yet, other bands', { ageBand: 'KID' }, 'waitSoonT', 'waitSoonText'],
    [
      'locked, state unknown',
      { locked: { unlocked: null }, teacherPresent: true },
      'lockedRoomT',
      'lockedRoomText',
    ],
    ['locked, still locked', { locked: { unlocked: false } }, 'lockedRoomT', 'lockedRoomText'],
    ['locked, unlocked now', { locked: { unlocked: true } }, 'lockedRoomOpenT', null],
  ])('%s', (_case, facts, title, text) => {
    expect(waitingWords({ ...none, ...facts })).toEqual({ title, text });
  });
});

describe('pills', () => {
  it.each([
    ['admitted', false, 'admittedNow', true],
    ['joining', false, 'joiningLobby', true],
    ['waiting', true, 'otherDev', false],
    ['waiting', false, 'inLobby', false],
  ] as const)('phase %s (other device %s) → %s', (phase, other, key, busy) => {
    expect(phasePill(phase, other)).toEqual({ key, busy });
  });

  it.each([
    [1_000, 2_000, 'classOnNow'],
    [2_000, 2_000, 'classOnNow'],
    [3_000, 2_000, 'startsAt'],
    [null, 2_000, 'startsAt'],
  ])('a class starting at %s seen at %s → %s', (startsAt, now, pill) => {
    expect(timePill(startsAt, now)).toBe(pill);
  });
});
