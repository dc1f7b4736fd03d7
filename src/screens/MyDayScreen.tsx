// My Day: today's classes of the signed-in student in the school's time zone, each with its status
// and the button that fits it, the line about the next class when today is empty, the banner other
// screens leave, and the reminder about drawings that still wait to be sent.

import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { failureOf } from '../api/graphql';
import { useCardSession } from '../app/card-session';
import type { Viewer } from '../app/session';
import { STUDENT } from '../i18n';
import { enterKey, nextText, orderLessons } from '../lib/myday/rules';
import type { Lesson, MyDay } from '../lib/myday/schedule';
import { schoolToday, todayWords } from '../lib/school-time';
import { givenName } from '../lib/signin/rules';
import { FlashBanner, useHomeFlash } from './home-flash';
import { AppBar } from './myday/AppBar';
import { LessonCard } from './myday/LessonCard';
import { useMinuteClock, useMyDayQuery, type MyDayRead } from './myday/use-my-day';
import { useOfflineReminder } from './myday/use-offline-reminder';
import './myday/myday.css';

const PLACEHOLDER_CARDS = 3;

export function MyDayScreen({ viewer }: { viewer: Viewer }) {
  const { t } = useTranslation();
  const schedule = useMyDayQuery();
  const { day } = schedule;
  const flash = useHomeFlash();
  const now = useMinuteClock(day?.lessons ?? null);
  const unsent = useOfflineReminder(day?.lessons ?? null);
  const name = givenName(viewer.fullName ?? '', 'STUDENT');
  const dateLine = useDateLine(schedule, now);
  return (
    <>
      <AppBar viewer={viewer} />
      <main className="screen my-day">
        {flash && !schedule.firstLoad && <FlashBanner flash={flash} />}
        <h1>{t('s18.hello', { name })}</h1>
        <p className="my-day__date">{dateLine}</p>
        {unsent && (
          <p role="status" className="my-day__unsent">
            {t('s18.unsent')}
          </p>
        )}
        <MyDayBody viewer={viewer} schedule={schedule} now={now} />
      </main>
    </>
  );
}

/** "Hôm nay thứ Hai, 2/11 — bạn có 3 buổi học."; the line never disappears. */
function useDateLine({ day, firstLoad }: MyDayRead, now: number): string {
  const { t } = useTranslation();
  const words = todayWords(day?.date ?? schoolToday(now));
  const today = words ? t('s18.today', words) : '';
  if (firstLoad) return t('s18.loading', { today });
  const count = day?.lessons.length ?? 0;
  return count > 0 ? t('s18.count', { today, count }) : `${today}.`;
}

function MyDayBody({
  viewer,
  schedule,
  now,
}: {
  viewer: Viewer;
  schedule: MyDayRead;
  now: number;
}) {
  const { t } = useTranslation();
  const { day } = schedule;
  if (schedule.firstLoad) return <PlaceholderCards />;
  if (!day) {
    const network = failureOf(schedule.error) === 'network';
    return (
      <Notice
        title={t('s18.errorTitle')}
        text={network ? t('s18.errorText', STUDENT) : t('s15.serverTitle')}
        action={{ label: t('retry'), run: schedule.retry }}
      />
    );
  }
  if (viewer.kind === 'PARENT') {
    return <Notice title={t('s18.parentTitle')} text={t('s18.parentText')} />;
  }
  if (!day.enrolled) {
    return <Notice title={t('s18.notEnrolledTitle')} text={t('s18.notEnrolledText', STUDENT)} />;
  }
  if (day.lessons.length === 0) return <EmptyDay day={day} />;
  return <LessonList lessons={day.lessons} now={now} />;
}

function LessonList({ lessons, now }: { lessons: readonly Lesson[]; now: number }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pick } = useCardSession();
  const [busyKey, setBusyKey] = useState<string | null>(null);
  const enter = (lesson: Lesson) => {
    setBusyKey(enterKey(lesson));
    pick(lesson.subjectId, lesson.channelSessionId);
    void navigate({ to: `/lop/${encodeURIComponent(lesson.subjectId)}/kiem-tra` });
  };
  const review = (lesson: Lesson, sessionId: string) => {
    const subject = encodeURIComponent(lesson.subjectId);
    void navigate({
      to: `/class/${subject}/session/${encodeURIComponent(sessionId)}/review`,
      // The review's back button returns to this entry (and its scroll position).
      state: (previous) => ({ ...previous, fromMyDay: true }),
    });
  };
  return (
    <ul className="lesson-list" aria-label={t('s18.listLabel')}>
      {orderLessons(lessons, now).map((lesson) => (
        <LessonCard
          key={`${enterKey(lesson)}@${lesson.startsAt}`}
          lesson={lesson}
          now={now}
          busy={busyKey === enterKey(lesson)}
          onEnter={enter}
          onReview={review}
        />
      ))}
    </ul>
  );
}

function EmptyDay({ day }: { day: MyDay }) {
  const { t } = useTranslation();
  return (
    <Notice
      title={t('s18.emptyTitle')}
      text={day.next ? t('s18.next', { when: nextText(day.next, day.date) }) : t('s18.noUpcoming')}
    />
  );
}

function Notice({
  title,
  text,
  action,
}: {
  title: string;
  text: string;
  action?: { label: string; run: () => void };
}) {
  return (
    <section className="my-day__notice">
      <h2>{title}</h2>
      <p>{text}</p>
      {action && (
        <button type="button" className="button button--primary" onClick={action.run}>
          {action.label}
        </button>
      )}
    </section>
  );
}

/** Cards of the real card's layout, so that arriving data does not push anything. */
function PlaceholderCards() {
  const { t } = useTranslation();
  return (
    <>
      <p role="status" className="sr-only">
        {t('s18.loadingSr')}
      </p>
      <ul className="lesson-list" aria-hidden="true">
        {Array.from({ length: PLACEHOLDER_CARDS }, (_, index) => (
          <li key={index} className="lesson-card lesson-card--placeholder">
            <div className="lesson-card__time" />
            <div className="lesson-card__main" />
          </li>
        ))}
      </ul>
    </>
  );
}
