// The home-screen banner for a class that cannot be approached yet or any more: not yet open,
// ended today, or without a lesson today, with the next class when the server names one.

import type { Flash } from '../app/store';
import type { TFunction } from '../i18n';
import { nextText } from './myday/rules';
import { instantOf, schoolClock, schoolToday } from './school-time';

export interface NextLesson {
  subjectName: string | null;
  className: string | null;
  date: string | null;
  startsAt: string | null;
}

export interface RoomEntryLike {
  state: string | null;
  subjectName: string | null;
  className: string | null;
  opensAt?: string | null;
  next?: NextLesson | null;
}

/** The class can be approached; a locked room or a removal is explained by the next screens. */
export const APPROACHABLE_STATES: ReadonlySet<string> = new Set(['OPEN', 'ROOM_LOCKED', 'REMOVED']);

function nextLine(next: NextLesson | null | undefined, now: number, t: TFunction) {
  if (!next) return undefined;
  const start = instantOf(next.startsAt);
  const lesson = {
    subjectName: next.subjectName ?? '',
    className: next.className ?? '',
    date: next.date ?? '',
    startTime: start === null ? '' : schoolClock(start),
  };
  return t('s18.next', { when: nextText(lesson, schoolToday(now)) });
}

/** Null when the class can be approached; otherwise the "info" banner that says why not. */
export function entryFlash(entry: RoomEntryLike, now: number, t: TFunction): Flash | null {
  if (APPROACHABLE_STATES.has(entry.state ?? '')) return null;
  const subject = `${entry.subjectName ?? ''} · ${entry.className ?? ''}`;
  if (entry.state === 'NOT_YET' || entry.state === 'NOT_OPEN') {
    const opensAt = instantOf(entry.opensAt);
    const time = opensAt === null ? '' : schoolClock(opensAt);
    return { kind: 'info', title: t('s18.flash.notYet', { subject, time }) };
  }
  const title =
    entry.state === 'ENDED'
      ? t('s18.flash.ended', { subject })
      : t('s18.flash.noLesson', { subject });
  const text = nextLine(entry.next, now, t);
  return text ? { kind: 'info', title, text } : { kind: 'info', title };
}
