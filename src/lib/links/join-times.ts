// The times on the join screen: when the linked class runs, and how far off a link that is not yet
// valid opens. Shown in the school's time zone whatever the machine's zone.

import {
  dayParts,
  instantOf,
  minutesUntil,
  schoolClock,
  schoolDate,
  weekdayTitle,
} from '../school-time';
import { EARLY_COUNTDOWN_MAX_MIN, type JoinTarget } from './rules';

/** "Thứ Tư 30/09": the capitalised weekday and "dd/mm" of an instant's school date. */
export function joinDayOf(instant: number): string {
  const parts = dayParts(schoolDate(instant));
  if (!parts) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${weekdayTitle(parts)} ${two(parts.day)}/${two(parts.month)}`;
}

export interface JoinWhen {
  day: string;
  from: string;
  to: string;
  /** The class ends on the next calendar day at the school. */
  nextDay: boolean;
}

export function joinWhenOf(target: Pick<JoinTarget, 'startsAt' | 'endsAt'>): JoinWhen | null {
  const start = instantOf(target.startsAt);
  const end = instantOf(target.endsAt);
  if (start === null || end === null) return null;
  return {
    day: joinDayOf(start),
    from: schoolClock(start),
    to: schoolClock(end),
    nextDay: schoolDate(start) !== schoolDate(end),
  };
}

export type JoinEarly =
  | { kind: 'unknown' }
  | { kind: 'soon'; time: string; minutes: number }
  | { kind: 'later'; time: string; day: string };

/**
 * How a link that is not valid yet tells when to come back: a countdown within two hours, else the
 * time with its day. The server's `validFrom` wins over the class's opening time.
 */
export function joinEarlyOf(
  validFrom: string | null | undefined,
  opensAt: string | null | undefined,
  now: number,
): JoinEarly {
  const at = instantOf(validFrom) ?? instantOf(opensAt);
  if (at === null) return { kind: 'unknown' };
  const minutes = minutesUntil(at, now);
  const time = schoolClock(at);
  if (minutes <= EARLY_COUNTDOWN_MAX_MIN) return { kind: 'soon', time, minutes };
  return { kind: 'later', time, day: joinDayOf(at) };
}
