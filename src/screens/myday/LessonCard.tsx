// One class of the day: its times, name, tags and status, and the button that fits its state.

import { useApolloClient, useQuery } from '@apollo/client/react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ClassroomMyCardSummaryDocument } from '../../generated/gql/graphql';
import { teacherLabel } from '../../lib/myday/names';
import { entryButton, lessonName, statusAt, type EntryButton } from '../../lib/myday/rules';
import type { Lesson } from '../../lib/myday/schedule';

/** A locked button counts down its last hour and names the opening time before that. */
const COUNTDOWN_MAX_MIN = 60;

export interface LessonCardProps {
  lesson: Lesson;
  now: number;
  busy: boolean;
  onEnter: (lesson: Lesson) => void;
  onReview: (lesson: Lesson, sessionId: string) => void;
}

export function LessonCard({ lesson, now, busy, onEnter, onReview }: LessonCardProps) {
  const { t } = useTranslation();
  const { entry } = lesson;
  const reviewable = entry.state === 'ENDED' && entry.sessionId ? entry.sessionId : null;
  const channelTag =
    lesson.source === 'CHANNEL'
      ? lesson.channelName
        ? t('s18.channelTag', { channel: lesson.channelName })
        : t('s18.channelTagAny')
      : null;
  const teacher = teacherLabel(lesson.teacher);
  return (
    <li className="lesson-card">
      <div className="lesson-card__time">
        <span className="lesson-card__start">{lesson.startTime}</span>
        <span className="lesson-card__until">{t('s18.until', { time: lesson.endTime })}</span>
      </div>
      <div className="lesson-card__main">
        <div className="lesson-card__head">
          <h2 className="lesson-card__title">{`${lessonName(lesson)} · ${lesson.className}`}</h2>
          {reviewable ? (
            <button
              type="button"
              className="button button--secondary"
              onClick={() => onReview(lesson, reviewable)}
            >
              {t('s18.viewBoard')}
            </button>
          ) : (
            <EntryAction
              button={entryButton(entry, lesson.startsAt, now)}
              busy={busy}
              onEnter={() => onEnter(lesson)}
            />
          )}
        </div>
        <p className="lesson-card__meta">
          {channelTag && <span className="tag">{channelTag}</span>}
          {teacher && <span>{teacher}</span>}
          <span className={`pill pill--${statusAt(lesson, now)}`}>
            {t(`s18.${statusAt(lesson, now)}`)}
          </span>
          {reviewable && <StarsBadge sessionId={reviewable} />}
        </p>
      </div>
    </li>
  );
}

function EntryAction({
  button,
  busy,
  onEnter,
}: {
  button: EntryButton;
  busy: boolean;
  onEnter: () => void;
}) {
  const { t } = useTranslation();
  if (button.kind === 'none') return null;
  if (button.kind === 'locked') {
    return (
      <button type="button" className="button button--secondary" aria-disabled="true">
        {button.inMin <= COUNTDOWN_MAX_MIN
          ? t('s18.opensIn', { n: button.inMin })
          : t('s18.opensAt', { time: button.opensAt })}
      </button>
    );
  }
  return (
    <button type="button" className="button button--primary" disabled={busy} onClick={onEnter}>
      {busy ? t('s18.entering') : t('s18.enter')}
    </button>
  );
}

/** "★ n" for a class the student took part in and earned stars; nothing otherwise. */
function StarsBadge({ sessionId }: { sessionId: string }) {
  const { t } = useTranslation();
  const client = useApolloClient();
  const variables = { sessionId };
  // A finished summary in the cache will not change; one still being built is asked for again.
  const [fetchPolicy] = useState((): 'cache-first' | 'cache-and-network' => {
    const cached = client.readQuery({ query: ClassroomMyCardSummaryDocument, variables });
    const status = cached?.mySessionRecord?.header?.status;
    return cached?.mySessionRecord && status !== 'BUILDING' ? 'cache-first' : 'cache-and-network';
  });
  const { data } = useQuery(ClassroomMyCardSummaryDocument, { variables, fetchPolicy });
  const record = data?.mySessionRecord;
  const stars = record?.starsTotal ?? 0;
  if (!record || record.header?.status === 'BUILDING' || !record.participated || stars <= 0) {
    return null;
  }
  return (
    <span className="stars" aria-label={t('s18.summaryStudent', { n: stars })}>
      {`★ ${stars}`}
    </span>
  );
}
