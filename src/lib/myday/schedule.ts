// The day's schedule as the screen and the rules read it. The server may leave any field of a
// lesson empty; here every text becomes a text and a lesson without entry has no lesson today.

import type { ClassroomMyDayQuery, LessonFieldsFragment } from '../../generated/gql/graphql';
import type { Teacher } from './names';
import type { LessonLike } from './rules';

export interface Lesson extends LessonLike {
  channelName: string | null;
  endTime: string;
  teacher: Teacher | null;
  entry: { state: string; opensAt: string | null; sessionId: string | null };
}

export interface MyDay {
  /** The server's today, "YYYY-MM-DD". */
  date: string;
  enrolled: boolean;
  lessons: Lesson[];
  next: Lesson | null;
}

const text = (value: string | null | undefined): string => value ?? '';

export function lessonOf(fields: LessonFieldsFragment): Lesson {
  const { entry, teacher } = fields;
  return {
    subjectId: text(fields.subjectId),
    subjectName: text(fields.subjectName),
    className: text(fields.className),
    channelSessionId: fields.channelSessionId,
    title: fields.title,
    source: fields.source,
    channelName: fields.channelName,
    date: text(fields.date),
    startTime: text(fields.startTime),
    endTime: text(fields.endTime),
    startsAt: text(fields.startsAt),
    endsAt: text(fields.endsAt),
    teacher: teacher?.fullName ? { fullName: teacher.fullName, gender: teacher.gender } : null,
    entry: {
      state: entry?.state ?? 'NO_LESSON_TODAY',
      opensAt: entry?.opensAt ?? null,
      sessionId: entry?.sessionId || null,
    },
  };
}

export function myDayOf(data: ClassroomMyDayQuery | undefined): MyDay | null {
  const day = data?.myDay;
  if (!day) return null;
  return {
    date: day.date,
    // A schedule that does not say otherwise belongs to an enrolled student.
    enrolled: day.enrolled !== false,
    lessons: (day.lessons ?? []).map(lessonOf),
    next: day.next ? lessonOf(day.next) : null,
  };
}
