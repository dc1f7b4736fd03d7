import { describe, expect, it } from 'vitest';
import { joinEarlyOf, joinWhenOf } from './join-times';

const now = Date.parse('2026-09-30T11:00:00Z'); // 18:00 at the school, a Wednesday

describe('joinEarlyOf', () => {
  it.each([
    [
      '45 minutes ahead',
      '2026-09-30T11:45:00Z',
      null,
      { kind: 'soon', time: '18:45', minutes: 45 },
    ],
    ['seconds ahead', '2026-09-30T11:00:01Z', null, { kind: 'soon', time: '18:00', minutes: 1 }],
    [
      'exactly two hours ahead',
      '2026-09-30T13:00:00Z',
      null,
      { kind: 'soon', time: '20:00', minutes: 120 },
    ],
    [
      'three hours ahead',
      '2026-09-30T14:00:00Z',
      null,
      { kind: 'later', time: '21:00', day: 'Thứ Tư 30/09' },
    ],
    [
      'past midnight at the school',
      '2026-10-03T17:30:00Z',
      null,
      { kind: 'later', time: '00:30', day: 'Chủ nhật 04/10' },
    ],
    [
      'only the opening time',
      null,
      '2026-09-30T11:30:00Z',
      { kind: 'soon', time: '18:30', minutes: 30 },
    ],
    ['no usable time', 'soon', '', { kind: 'unknown' }],
  ])('%s', (_name, validFrom, opensAt, early) => {
    expect(joinEarlyOf(validFrom, opensAt, now)).toEqual(early);
  });
});

describe('joinWhenOf', () => {
  it.each([
    [
      'an evening class',
      '2026-09-30T12:00:00Z',
      '2026-09-30T13:00:00Z',
      { day: 'Thứ Tư 30/09', from: '19:00', to: '20:00', nextDay: false },
    ],
    [
      'a class crossing midnight',
      '2026-09-30T16:30:00Z',
      '2026-09-30T17:30:00Z',
      { day: 'Thứ Tư 30/09', from: '23:30', to: '00:30', nextDay: true },
    ],
    ['a broken time', 'x', '2026-09-30T17:30:00Z', null],
  ])('%s', (_name, startsAt, endsAt, when) => {
    expect(joinWhenOf({ startsAt, endsAt })).toEqual(when);
  });
});
