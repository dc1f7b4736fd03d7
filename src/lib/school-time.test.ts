import { describe, expect, it } from 'vitest';
import {
  dayParts,
  deviceCreatedAt,
  lastUsed,
  schoolToday,
  todayWords,
  weekdayDm,
} from './school-time';

describe('the school calendar', () => {
  it.each([
    ['2026-09-30T16:59:59Z', '2026-09-30'],
    ['2026-09-30T17:00:00Z', '2026-10-01'],
    ['2026-12-31T18:00:00Z', '2027-01-01'],
  ])('schoolToday at %s is %s', (now, today) => {
    expect(schoolToday(Date.parse(now))).toBe(today);
  });

  it.each([
    ['2026-11-02', { weekday: 'thứ Hai', date: '2/11' }],
    ['2026-11-01T23:30:00+07:00', { weekday: 'Chủ nhật', date: '1/11' }],
    ['2026-02-30', null],
    ['soon', null],
  ])('todayWords(%j)', (iso, words) => {
    expect(todayWords(iso)).toEqual(words);
  });

  it.each([
    ['2026-11-02', 'VI', 'thứ Hai 2/11'],
    ['2026-11-02', 'EN', 'Mon 2/11'],
    ['2026-11-01', 'EN', 'Sun 1/11'],
    ['2026-11-07', 'VI', 'thứ Bảy 7/11'],
    ['', 'VI', ''],
  ] as const)('weekdayDm(%j, %s) = %j', (iso, language, text) => {
    expect(weekdayDm(iso, language)).toBe(text);
  });

  it('reads the calendar date as written, without a zone shift', () => {
    expect(dayParts('2026-09-30T23:30:00-10:00')).toEqual({
      year: 2026,
      month: 9,
      day: 30,
      weekday: 3,
    });
  });
});

describe('lastUsed', () => {
  const now = Date.parse('2026-09-30T01:00:00Z'); // 08:00 at the school
  it.each([
    ['2026-09-29T17:05:09Z', false, '00:05 hôm nay'],
    ['2026-09-29T16:59:30Z', true, '23:59:30 hôm qua'],
    ['2026-09-27T03:00:00Z', false, '10:00 ngày 27/9'],
    ['not a time', false, ''],
  ])('%s (seconds %s) reads %j', (iso, seconds, text) => {
    expect(lastUsed(iso, now, seconds)).toBe(text);
  });
});

describe('deviceCreatedAt', () => {
  it.each([
    ['01926b3c-5a00-7cc3-98c4-dc0c0c07398f', 0x01926b3c5a00],
    ['01926B3C-5A00-7CC3-B8C4-DC0C0C07398F', 0x01926b3c5a00],
    ['01926b3c-5a00-4cc3-98c4-dc0c0c07398f', null],
    ['01926b3c-5a00-7cc3-c8c4-dc0c0c07398f', null],
    ['device-1', null],
  ])('%s → %j', (id, ms) => {
    expect(deviceCreatedAt(id)).toBe(ms);
  });
});
