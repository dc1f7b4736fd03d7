// The day's schedule as My Day reads it: polled (faster while a class is open, never while the
// page is hidden) and kept on screen when a later read fails. My Day has no realtime channel: a
// class the teacher ends shows as done within one fast poll.

import { useQuery } from '@apollo/client/react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { ClassroomMyDayDocument } from '../../generated/gql/graphql';
import { myDayPollMs, nextTickMs, type LessonLike } from '../../lib/myday/rules';
import { myDayOf, type MyDay } from '../../lib/myday/schedule';
import { createSchedulePoll, type SchedulePoll } from '../../lib/myday/schedule-poll';

export interface MyDayRead {
  day: MyDay | null;
  /** The first read is under way and nothing is cached. */
  firstLoad: boolean;
  /** The read failed and nothing is cached. */
  error: unknown;
  /** Reads again now. */
  retry: () => void;
}

export function useMyDayQuery(): MyDayRead {
  const query = useQuery(ClassroomMyDayDocument, { fetchPolicy: 'cache-and-network' });
  const data = query.data ?? query.previousData;
  const day = useMemo(() => myDayOf(data), [data]);

  const latest = useRef({ day, refetch: query.refetch });
  useEffect(() => {
    latest.current = { day, refetch: query.refetch };
  });
  const read = () => latest.current.refetch().catch(() => undefined);

  const poll = useRef<SchedulePoll | null>(null);
  useEffect(() => {
    poll.current = createSchedulePoll({ read, intervalMs: () => myDayPollMs(latest.current.day) });
    return () => {
      poll.current?.dispose();
      poll.current = null;
    };
    // One poll for the screen's life; it reads the latest answer through the ref.
  }, []);
  // The interval follows each new answer (already in `latest`: that effect runs first).
  useEffect(() => poll.current?.answered(), [day]);

  return {
    day,
    firstLoad: !day && query.loading,
    error: day ? null : query.error,
    retry: () => void read(),
  };
}

/** The clock of statuses and buttons: once a minute, and on the moment a card changes. */
export function useMinuteClock(
  lessons: readonly Pick<LessonLike, 'entry' | 'startsAt' | 'endsAt'>[] | null,
): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    // The next tick is an instant counted from the clock's own last tick: each schedule read
    // (every 10 s while a class is open) brings new lessons, and must not push the tick back.
    const due = now + nextTickMs(lessons ?? [], now);
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, due - Date.now()));
    return () => clearTimeout(timer);
  }, [lessons, now]);
  return now;
}
