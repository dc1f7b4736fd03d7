// Pure rules of My Day: when a class's entry button opens, the live status and order of today's
// classes, the next-class phrase and the polling interval of the schedule. Comparisons use the ISO
// instants; only the shown times are taken in the school's time zone.

import { i18n } from '../../i18n';
import {
  dayMonth,
  dayParts,
  daysBetween,
  instantOf,
  minutesUntil,
  schoolClock,
  weekdayTitle,
} from '../school-time';

export const OPEN_BEFORE_MS = 900000;
export const MY_DAY_POLL_MS = 60000;
export const MY_DAY_LIVE_POLL_MS = 10000;

export interface LessonEntry {
  /** "OPEN", "NOT_YET", "ENDED", "NO_LESSON_TODAY", "ROOM_LOCKED", "REMOVED", or a newer one. */
  state: string;
  opensAt?: string | null;
  sessionId?: string | null;
}

/** The fields of a lesson the rules read; the schedule's lessons carry more. */
export interface LessonLike {
  subjectId: string;
  subjectName: string;
  className: string;
  channelSessionId?: string | null;
  title?: string | null;
  source?: string | null;
  date: string;
  startTime: string;
  startsAt: string;
  endsAt: string;
  entry: LessonEntry;
}

/** The class can be approached; a locked room or a removal is explained by the next screens. */
const APPROACHABLE: ReadonlySet<string> = new Set<string>(['OPEN', 'ROOM_LOCKED', 'REMOVED']);

export type EntryButton =
  { kind: 'open' } | { kind: 'locked'; opensAt: string; inMin: number } | { kind: 'none' };

/** The card's button; a class that is not open yet opens by itself when its time comes. */
export function entryButton(entry: LessonEntry, startsAt: string, now: number): EntryButton {
  if (APPROACHABLE.has(entry.state)) return { kind: 'open' };
  const opensAt = openingOf(entry, startsAt);
  if (opensAt === null) return { kind: 'none' };
  if (now >= opensAt) return { kind: 'open' };
  return { kind: 'locked', opensAt: schoolClock(opensAt), inMin: minutesUntil(opensAt, now) };
}

const CLOCK_TICK_MS = 60000;

/** The opening instant of a class that is not open yet, or null when it never opens by itself. */
function openingOf(entry: LessonEntry, startsAt: string): number | null {
  if (entry.state === 'ENDED' || entry.state === 'NO_LESSON_TODAY') return null;
  if (APPROACHABLE.has(entry.state)) return null;
  const start = instantOf(startsAt);
  return instantOf(entry.opensAt) ?? (start === null ? null : start - OPEN_BEFORE_MS);
}

/**
 * How long the clock of statuses and buttons waits before its next tick: at most a minute, and
 * exactly until the next moment a card changes — a button opening, its minute countdown turning,
 * a class starting or ending — so "Vào lớp" appears on time and not up to a minute late.
 */
export function nextTickMs(
  lessons: readonly Pick<LessonLike, 'entry' | 'startsAt' | 'endsAt'>[],
  now: number,
): number {
  let wait = CLOCK_TICK_MS;
  const consider = (at: number | null) => {
    if (at !== null && at > now) wait = Math.min(wait, at - now);
  };
  for (const lesson of lessons) {
    const opening = openingOf(lesson.entry, lesson.startsAt);
    // The countdown turns on whole minutes before the opening.
    if (opening !== null && opening > now) consider(now + ((opening - now) % 60000 || 60000));
    consider(instantOf(lesson.startsAt));
    consider(instantOf(lesson.endsAt));
  }
  return wait;
}

export type LessonLive = 'UPCOMING' | 'ONGOING' | 'DONE';

/**
 * A class ended early is done before its end time; one past its end time that the server still
 * reports open stays ongoing (the room closes itself later).
 */
export function lessonLive(
  lesson: Pick<LessonLike, 'entry' | 'startsAt' | 'endsAt'>,
  now: number,
): LessonLive {
  if (lesson.entry.state === 'ENDED') return 'DONE';
  const start = instantOf(lesson.startsAt) ?? Infinity;
  const end = instantOf(lesson.endsAt) ?? Infinity;
  if (now < start) return 'UPCOMING';
  if (now < end || lesson.entry.state === 'OPEN') return 'ONGOING';
  return 'DONE';
}

/** The card's status pill, named as its text key ("s18.<pill>"). */
export type StatusPill = 'live' | 'soon' | 'done' | 'notHeld';

const PILLS: Readonly<Record<LessonLive, StatusPill>> = {
  ONGOING: 'live',
  UPCOMING: 'soon',
  DONE: 'done',
};

/** A partner channel's class that nobody opened did not take place. */
export function statusAt(lesson: LessonLike, now: number): StatusPill {
  const { entry } = lesson;
  if (lesson.source === 'CHANNEL' && entry.state === 'ENDED' && !entry.sessionId) return 'notHeld';
  return PILLS[lessonLive(lesson, now)];
}

const LIVE_ORDER: Readonly<Record<LessonLive, number>> = { ONGOING: 0, UPCOMING: 1, DONE: 2 };
const NAMES = new Intl.Collator('vi', { numeric: true });

/**
 * Ongoing, then upcoming, then done; then by start instant (classes crossing midnight stay in
 * order), class name and subject name with Vietnamese collation and numbers by value ("3A" < "10A").
 */
export function orderLessons<L extends LessonLike>(
  lessons: readonly L[],
  now: number,
  live: (lesson: L, now: number) => LessonLive = lessonLive,
): L[] {
  const keyed = lessons.map((lesson) => ({
    lesson,
    rank: LIVE_ORDER[live(lesson, now)],
    start: instantOf(lesson.startsAt) ?? Infinity,
  }));
  keyed.sort(
    (a, b) =>
      a.rank - b.rank ||
      (a.start === b.start ? 0 : a.start < b.start ? -1 : 1) ||
      NAMES.compare(a.lesson.className, b.lesson.className) ||
      NAMES.compare(a.lesson.subjectName, b.lesson.subjectName),
  );
  return keyed.map(({ lesson }) => lesson);
}

/** A channel class has its own title; a timetable class is named by its subject. */
export function lessonName(lesson: Pick<LessonLike, 'title' | 'subjectName'>): string {
  return lesson.title?.trim() || lesson.subjectName;
}

const NEAR_DAYS: Readonly<Record<number, string>> = { 1: 'day.tomorrow', 2: 'day.afterTomorrow' };

/** "ngày mai (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A"; `today` is the school's "YYYY-MM-DD". */
export function nextText(
  lesson: Pick<LessonLike, 'date' | 'startTime' | 'title' | 'subjectName' | 'className'>,
  today: string,
): string {
  const parts = dayParts(lesson.date);
  const label = parts ? `${weekdayTitle(parts)} ${dayMonth(parts)}` : lesson.date;
  const near = NEAR_DAYS[daysBetween(today, lesson.date) ?? 0];
  const when = near ? `${i18n.t(near)} (${label})` : label;
  return `${when} lúc ${lesson.startTime} — ${lessonName(lesson)} · ${lesson.className}`;
}

export interface MyDayLike {
  lessons: readonly Pick<LessonLike, 'entry'>[];
  next?: Pick<LessonLike, 'entry'> | null;
}

/** Faster while a class is open, so a class the teacher ends turns into "done" within seconds. */
export function myDayPollMs(day: MyDayLike | null | undefined): number {
  const lessons = day ? [...day.lessons, ...(day.next ? [day.next] : [])] : [];
  const open = lessons.some((lesson) => APPROACHABLE.has(lesson.entry.state));
  return open ? MY_DAY_LIVE_POLL_MS : MY_DAY_POLL_MS;
}

/** Identifies a card for its busy state: a channel class by its session, others by subject. */
export function enterKey(lesson: Pick<LessonLike, 'channelSessionId' | 'subjectId'>): string {
  return lesson.channelSessionId || lesson.subjectId;
}
