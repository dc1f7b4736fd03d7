import { describe, expect, it } from 'vitest';
import {
  entryButton,
  enterKey,
  lessonLive,
  myDayPollMs,
  nextText,
  nextTickMs,
  orderLessons,
  statusAt,
  type LessonLike,
} from './rules';

/** An instant given as the school's wall clock ("HH:MM" or "HH:MM:SS") on 2026-09-30 (UTC+7). */
const at = (clock: string): number =>
  Date.parse(`2026-09-30T${clock.length === 5 ? `${clock}:00` : clock}+07:00`);
const iso = (clock: string): string => new Date(at(clock)).toISOString();

function lesson(fields: Partial<LessonLike> = {}): LessonLike {
  return {
    subjectId: 'sub',
    subjectName: 'Toán',
    className: '9A',
    date: '2026-09-30',
    startTime: '19:00',
    startsAt: iso('19:00'),
    endsAt: iso('20:00'),
    entry: { state: 'NOT_YET', opensAt: null, sessionId: null },
    ...fields,
  };
}

describe('entryButton', () => {
  it.each([
    ['ended', { state: 'ENDED' }, '18:00', { kind: 'none' }],
    ['no lesson today', { state: 'NO_LESSON_TODAY' }, '18:00', { kind: 'none' }],
    ['open', { state: 'OPEN' }, '10:00', { kind: 'open' }],
    ['a locked room', { state: 'ROOM_LOCKED' }, '10:00', { kind: 'open' }],
    ['a removal', { state: 'REMOVED' }, '10:00', { kind: 'open' }],
    [
      '15 minutes before opening',
      { state: 'NOT_YET' },
      '18:30',
      { kind: 'locked', opensAt: '18:45', inMin: 15 },
    ],
    [
      '75 minutes before opening',
      { state: 'NOT_YET' },
      '17:30',
      { kind: 'locked', opensAt: '18:45', inMin: 75 },
    ],
    ['at the opening time, without a new poll', { state: 'NOT_YET' }, '18:45', { kind: 'open' }],
    [
      'seconds before opening',
      { state: 'NOT_YET' },
      '18:44:59',
      { kind: 'locked', opensAt: '18:45', inMin: 1 },
    ],
    [
      'the server’s own opening time',
      { state: 'NOT_YET', opensAt: iso('18:30') },
      '18:00',
      { kind: 'locked', opensAt: '18:30', inMin: 30 },
    ],
  ])('%s', (_name, entry, now, button) => {
    expect(entryButton(entry, iso('19:00'), at(now))).toEqual(button);
  });

  it('has no button when no opening time can be known', () => {
    expect(entryButton({ state: 'NOT_YET' }, 'later', at('18:00'))).toEqual({ kind: 'none' });
  });
});

describe('lessonLive and statusAt', () => {
  it.each([
    ['before the start', 'NOT_YET', '18:59', 'UPCOMING', 'soon'],
    ['during the class', 'OPEN', '19:20', 'ONGOING', 'live'],
    ['ended early by the teacher', 'ENDED', '19:20', 'DONE', 'done'],
    ['past its end time, still open on the server', 'OPEN', '20:30', 'ONGOING', 'live'],
    ['past its end time and closed', 'NOT_YET', '20:00', 'DONE', 'done'],
  ])('%s', (_name, state, now, live, pill) => {
    const l = lesson({ entry: { state, sessionId: 'cs' } });
    expect(lessonLive(l, at(now))).toBe(live);
    expect(statusAt(l, at(now))).toBe(pill);
  });

  it('a channel class nobody opened did not take place', () => {
    const ended = { state: 'ENDED', sessionId: null };
    expect(statusAt(lesson({ source: 'CHANNEL', entry: ended }), at('21:00'))).toBe('notHeld');
    expect(statusAt(lesson({ source: 'SCHOOL', entry: ended }), at('21:00'))).toBe('done');
  });
});

describe('orderLessons', () => {
  const names = (lessons: LessonLike[]) => lessons.map((l) => `${l.subjectName} ${l.className}`);

  it('puts ongoing, upcoming and done classes in that order, whatever the server’s order', () => {
    const done = lesson({ subjectName: 'Văn', entry: { state: 'ENDED' } });
    const upcoming = lesson({ subjectName: 'Sử', startsAt: iso('21:00'), endsAt: iso('22:00') });
    const ongoing = lesson({ subjectName: 'Lý', startsAt: iso('19:00'), entry: { state: 'OPEN' } });
    expect(names(orderLessons([done, upcoming, ongoing], at('19:20')))).toEqual([
      'Lý 9A',
      'Sử 9A',
      'Văn 9A',
    ]);
  });

  it('orders by start instant, then class and subject with Vietnamese collation and numbers by value', () => {
    const lessons = [
      lesson({ className: '10A' }),
      lesson({ className: '3A', subjectName: 'Địa' }),
      lesson({ className: '3A', subjectName: 'Đại số' }),
      lesson({ className: '3A', subjectName: 'Anh' }),
      lesson({ className: '1A', startsAt: '2026-09-30T12:30:00Z' }),
      lesson({ className: '2A', startsAt: '2026-09-30T19:10:00+07:00' }),
    ];
    expect(names(orderLessons(lessons, at('08:00')))).toEqual([
      'Anh 3A',
      'Đại số 3A',
      'Địa 3A',
      'Toán 10A',
      'Toán 2A',
      'Toán 1A',
    ]);
  });
});

describe('nextText', () => {
  const english = lesson({ subjectName: 'Tiếng Anh', className: '3A', date: '2026-09-30' });
  it.each([
    ['tomorrow', '2026-09-29', 'ngày mai (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A'],
    ['the day after tomorrow', '2026-09-28', 'ngày kia (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A'],
    ['later, across a month', '2026-08-31', 'Thứ Tư 30/9 lúc 19:00 — Tiếng Anh · 3A'],
  ])('%s', (_name, today, text) => {
    expect(nextText(english, today)).toBe(text);
  });

  it('names a channel class by its title and spells Sunday', () => {
    const sunday = lesson({ title: ' Ôn thi ', date: '2026-10-04', startTime: '08:00' });
    expect(nextText(sunday, '2026-09-30')).toBe('Chủ nhật 4/10 lúc 08:00 — Ôn thi · 9A');
  });
});

describe('myDayPollMs and enterKey', () => {
  it.each([
    [null, 60000],
    [{ lessons: [] }, 60000],
    [{ lessons: [{ entry: { state: 'ENDED' } }] }, 60000],
    [{ lessons: [{ entry: { state: 'ROOM_LOCKED' } }] }, 10000],
    [{ lessons: [], next: { entry: { state: 'OPEN' } } }, 10000],
  ])('%j → %d ms', (day, ms) => {
    expect(myDayPollMs(day)).toBe(ms);
  });

  it('identifies a channel card by its session and a timetable card by its subject', () => {
    expect(enterKey({ subjectId: 'sub', channelSessionId: 'cs' })).toBe('cs');
    expect(enterKey({ subjectId: 'sub', channelSessionId: null })).toBe('sub');
  });
});

describe('nextTickMs', () => {
  const open = { state: 'OPEN', opensAt: null, sessionId: 's' };
  it.each([
    ['a class opening in 20.5 s: its opening', [lesson()], '18:44:39.500', 20_500],
    ['the countdown turning to the next minute', [lesson()], '18:30:10', 50_000],
    ['an hour before the opening: whole minutes before it', [lesson()], '17:44:30', 30_000],
    ['a class starting in 5 s', [lesson({ entry: open })], '18:59:55', 5_000],
    ['a class ending in 2 s', [lesson({ entry: open })], '19:59:58', 2_000],
    ['nothing to wait for: a minute', [lesson({ entry: open })], '21:00', 60_000],
    ['no lessons: a minute', [], '18:00', 60_000],
    [
      'the earliest of several',
      [lesson(), lesson({ startsAt: iso('18:00'), endsAt: iso('18:30'), entry: open })],
      '18:29:30',
      30_000,
    ],
  ])('%s', (_, lessons, now, ms) => {
    expect(nextTickMs(lessons, at(now))).toBe(ms);
  });
});
