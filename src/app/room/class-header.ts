// The class as the room screens name it in their top bar, read once per screen from `roomEntry`.

import { useQuery } from '@apollo/client/react';
import type { UiLevel } from '@veltra/classroom-kit/i18n';
import { copyLevelOf } from '@veltra/classroom-kit/room';
import {
  ClassroomBoardUiLevelDocument,
  ClassroomRoomEntryDocument,
  type ClassroomRoomEntryQuery,
} from '../../generated/gql/graphql';
import { instantOf, schoolClock } from '../../lib/school-time';
import { teacherLabel } from '../../lib/myday/names';
import { cardSession } from '../card-session';
import type { ClassHeader } from '../../screens/room/WaitingRoomView';
import type { ClassNames } from './steps';
import type { AgeBand } from './waiting';

export type RoomEntry = NonNullable<ClassroomRoomEntryQuery['roomEntry']>;

function clockOf(iso: string | null | undefined): string {
  const at = instantOf(iso);
  return at === null ? '' : schoolClock(at);
}

/** What both the room entry and a class session tell of the class. */
export interface HeaderSource {
  subjectName?: string | null;
  className?: string | null;
  startsAt?: string | null;
  endsAt?: string | null;
  teacher?: { fullName?: string | null; gender?: string | null } | null;
}

/** "Cô Lan", "Thầy Minh"…, or "" without a teacher. */
export function teacherCallOf(teacher: HeaderSource['teacher']): string {
  return teacherLabel(
    teacher ? { fullName: teacher.fullName ?? '', gender: teacher.gender ?? null } : null,
  );
}

export function headerOf(entry: HeaderSource | null): ClassHeader {
  const start = clockOf(entry?.startsAt);
  const end = clockOf(entry?.endsAt);
  return {
    subject: entry?.subjectName ?? '',
    className: entry?.className ?? '',
    teacherCall: teacherCallOf(entry?.teacher),
    timeRange: start && end ? `${start}–${end}` : start,
    startsAt: instantOf(entry?.startsAt),
    startTime: start,
  };
}

export function namesOf(entry: RoomEntry | null): ClassNames {
  return { subjectName: entry?.subjectName ?? '', className: entry?.className ?? '' };
}

/** The subject's room entry, read from the network each time a room screen opens. */
export function useRoomEntry(subjectId: string) {
  const { sessionId } = cardSession.entryVars(subjectId);
  const { data, refetch } = useQuery(ClassroomRoomEntryDocument, {
    variables: { subjectId, sessionId },
    fetchPolicy: 'network-only',
  });
  const entry = data?.roomEntry ?? null;
  return { entry, header: headerOf(entry), names: namesOf(entry), refetch };
}

/** The wording level and age band of the class's room texts, from the cached board level. */
export function useRoomLevel(subjectId: string): { level: UiLevel; ageBand: AgeBand | null } {
  const { data } = useQuery(ClassroomBoardUiLevelDocument, {
    variables: { subjectId },
    fetchPolicy: 'cache-first',
  });
  const entry = data?.roomEntry;
  return {
    level: copyLevelOf(entry?.boardUiLevel, entry?.grade, entry?.gradeHint),
    ageBand: entry?.ageBand ?? null,
  };
}
