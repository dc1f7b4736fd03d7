// Dates and times as the school sees them. Every time shown is in the school's time zone, whatever
// the machine's zone; calendar dates ("YYYY-MM-DD") are read as written, without any zone shift.

import { i18n } from '../i18n';

export const SCHOOL_TIME_ZONE = 'Asia/Ho_Chi_Minh';

const DAY_MS = 86400000;

const clockFormat = (seconds: boolean) =>
  new Intl.DateTimeFormat('en-GB', {
    timeZone: SCHOOL_TIME_ZONE,
    hour: '2-digit',
    minute: '2-digit',
    second: seconds ? '2-digit' : undefined,
    hourCycle: 'h23',
  });
const CLOCK = clockFormat(false);
const CLOCK_SECONDS = clockFormat(true);
const DATE = new Intl.DateTimeFormat('en-CA', {
  timeZone: SCHOOL_TIME_ZONE,
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
});

/** "HH:MM" (or "HH:MM:SS") of an instant in the school's time zone. */
export function schoolClock(instant: number, seconds = false): string {
  return (seconds ? CLOCK_SECONDS : CLOCK).format(instant);
}

/** The school's calendar date of an instant, "YYYY-MM-DD". */
export function schoolDate(instant: number): string {
  const parts = Object.fromEntries(DATE.formatToParts(instant).map((p) => [p.type, p.value]));
  return `${parts.year}-${parts.month}-${parts.day}`;
}

export function schoolToday(now: number): string {
  return schoolDate(now);
}

/** Milliseconds of an ISO instant, or null when it is no time. */
export function instantOf(iso: string | null | undefined): number | null {
  const ms = iso ? Date.parse(iso) : NaN;
  return Number.isNaN(ms) ? null : ms;
}

/** Whole minutes until an instant, rounded up and at least 1, for countdowns. */
export function minutesUntil(at: number, now: number): number {
  return Math.max(1, Math.ceil((at - now) / 60000));
}

export interface DayParts {
  year: number;
  month: number;
  day: number;
  /** 0 = Sunday … 6 = Saturday. */
  weekday: number;
}

/** The calendar date at the start of an ISO text, as written; null when it is no real date. */
export function dayParts(iso: string): DayParts | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number) as [number, number, number];
  const date = new Date(Date.UTC(year, month - 1, day));
  if (date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  return { year, month, day, weekday: date.getUTCDay() };
}

/** Whole calendar days from one date to another (both "YYYY-MM-DD"), or null. */
export function daysBetween(from: string, to: string): number | null {
  const a = dayParts(from);
  const b = dayParts(to);
  if (!a || !b) return null;
  const utc = (d: DayParts) => Date.UTC(d.year, d.month - 1, d.day);
  return Math.round((utc(b) - utc(a)) / DAY_MS);
}

// The class language's short weekday names; the Vietnamese words come from the string table,
// since Intl's Vietnamese names differ from the UI's ("Chủ Nhật").
const EN_WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

/** "Thứ Hai" … "Chủ nhật", as a label or the start of a sentence. */
export function weekdayTitle(parts: DayParts): string {
  return i18n.t(`weekday.${parts.weekday}`);
}

/** Inside a sentence the word "Thứ" is lower case ("thứ Hai"); "Chủ nhật" stays as it is. */
export function weekdayInSentence(parts: DayParts): string {
  return weekdayTitle(parts).replace(/^Thứ/, 'thứ');
}

export function dayMonth(parts: DayParts): string {
  return `${parts.day}/${parts.month}`;
}

/** The date line's words: {weekday: "thứ Hai", date: "2/11"}; null for no real date. */
export function todayWords(iso: string): { weekday: string; date: string } | null {
  const parts = dayParts(iso);
  return parts && { weekday: weekdayInSentence(parts), date: dayMonth(parts) };
}

export type ClassLanguage = 'VI' | 'EN';

/** Weekday and day/month in a class's language: "thứ Hai 2/11" or "Mon 2/11". */
export function weekdayDm(iso: string, language: ClassLanguage): string {
  const parts = dayParts(iso);
  if (!parts) return '';
  const weekday = language === 'EN' ? (EN_WEEKDAYS[parts.weekday] ?? '') : weekdayInSentence(parts);
  return `${weekday} ${dayMonth(parts)}`;
}

/**
 * When a device was last used: "HH:MM hôm nay", "HH:MM hôm qua" or "HH:MM ngày d/m", by the
 * school's calendar day. Seconds tell apart two devices that would otherwise read the same.
 */
export function lastUsed(iso: string, now: number, seconds: boolean): string {
  const at = instantOf(iso);
  if (at === null) return '';
  const time = schoolClock(at, seconds);
  const date = schoolDate(at);
  const ago = daysBetween(date, schoolDate(now));
  if (ago === 0) return i18n.t('time.today', { time });
  if (ago === 1) return i18n.t('time.yesterday', { time });
  const parts = dayParts(date);
  return parts ? i18n.t('time.onDate', { time, date: dayMonth(parts) }) : time;
}

const UUID_V7_RE = /^([0-9a-f]{8})-([0-9a-f]{4})-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

/** A version-7 UUID carries its creation time in its first 48 bits; other ids carry none. */
export function deviceCreatedAt(id: string): number | null {
  const match = UUID_V7_RE.exec(id);
  return match ? parseInt(`${match[1]}${match[2]}`, 16) : null;
}
