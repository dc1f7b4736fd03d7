// The pages that end a visit: class ended, moved to another device, connection lost too long,
// removed by the teacher. One card under the top bar; a link session has no home button.

import { endedLine } from '@veltra/classroom-kit/room';
import { levelContext, ROOM_NS, type UiLevel } from '@veltra/classroom-kit/i18n';
import { useTranslation } from 'react-i18next';
import type { AgeBand } from '../../app/room/waiting';
import './room-screens.css';

export interface RemovedState {
  readmitted: boolean;
  offline: boolean;
  expired: boolean;
}

interface Common {
  subject: string;
  className: string;
  onHome: () => void;
  /** A link session: no list of classes to go back to. */
  noHome: boolean;
  level?: UiLevel;
  ageBand: AgeBand | null;
}

export type NoticeProps = Common &
  (
    | {
        kind: 'ended';
        endTime: string;
        nextWhen?: string | null;
        nextLine?: string;
        nextKnownNone: boolean;
        lostOffline: boolean;
        /** The stars the student received in this lesson. */
        stars?: { count: number };
      }
    | { kind: 'switched'; deviceLabel: string | null; otherTab: boolean }
    | { kind: 'lost'; onRejoin: () => void; rejoining: boolean }
    | { kind: 'removed'; removed: RemovedState; onRejoin: () => void; rejoining: boolean }
  );

function endedTitle(band: AgeBand | null): string {
  if (band === null) return 'endedTHs';
  return band === 'LITTLE' ? 'endedTHsLittle' : 'endedTHsTeen';
}

function switchedText(deviceLabel: string | null, link: boolean): string {
  return `switchedText${deviceLabel ? '' : 'NoDevice'}${link ? 'Link' : ''}`;
}

function StarsToday({ count }: { count: number }) {
  const { t } = useTranslation(ROOM_NS);
  return (
    <section className="room-notice__stars" data-stars={count}>
      <p className="room-notice__star-row" aria-hidden="true">
        {'★'.repeat(Math.min(count, 10))}
      </p>
      <p>{t('starEndedHs', { count })}</p>
    </section>
  );
}

export function NoticeView(props: NoticeProps) {
  const { t } = useTranslation(ROOM_NS);
  const context = levelContext(props.level);
  const home = (primary: boolean) =>
    props.noHome ? null : (
      <button
        type="button"
        className={`room-button${primary ? ' room-button--primary' : ''}`}
        onClick={props.onHome}
      >
        {t('backHome')}
      </button>
    );

  let card;
  switch (props.kind) {
    case 'ended': {
      const line = endedLine({ ...props, ageBandKnown: props.ageBand !== null });
      card = (
        <>
          <h1>{t(endedTitle(props.ageBand))}</h1>
          {props.lostOffline && (
            <p className="room-banner room-banner--warning">{t('bEndedLost')}</p>
          )}
          {props.stars && props.stars.count > 0 && <StarsToday {...props.stars} />}
          {line?.key === 'starNextSession' && <p>{t('starNextSession', { next: line.next })}</p>}
          {line?.key === 'given' && <p>{line.text}</p>}
          {line?.key === 'endedTextHs' && (
            <p>
              {t('endedTextHs', { subject: props.subject, cls: props.className, t: line.time })}
            </p>
          )}
          {home(true)}
        </>
      );
      break;
    }
    case 'switched':
      card = props.otherTab ? (
        <>
          <h1>{t('switchedTabT')}</h1>
          <p>{t(props.noHome ? 'switchedTabTextLink' : 'switchedTabText')}</p>
        </>
      ) : (
        <>
          <h1>{t('switchedT')}</h1>
          <p>{t(switchedText(props.deviceLabel, props.noHome), { device: props.deviceLabel })}</p>
          {home(true)}
        </>
      );
      break;
    case 'lost':
      card = (
        <>
          <h1>{t('lostT', { context })}</h1>
          <p aria-busy={props.rejoining}>{props.rejoining ? t('rejoinWaiting') : t('lostText')}</p>
          <button
            type="button"
            className="room-button room-button--primary"
            aria-busy={props.rejoining}
            onClick={() => !props.rejoining && props.onRejoin()}
          >
            {props.rejoining ? t('joiningClass') : t('rejoin')}
          </button>
          {home(false)}
        </>
      );
      break;
    case 'removed': {
      const { readmitted, offline, expired } = props.removed;
      const allowed = readmitted && !expired;
      card = (
        <>
          <h1 aria-live={allowed ? 'assertive' : undefined}>
            {t(allowed ? 'removedAllowed' : 'removedTitle', { context })}
          </h1>
          {!allowed && (
            <p role="status">{t(expired ? 'removedExpired' : 'removedText', { context })}</p>
          )}
          {offline && (
            <p className="room-banner room-banner--warning">{t('removedOffline', { context })}</p>
          )}
          {allowed && (
            <button
              type="button"
              className="room-button room-button--primary"
              aria-busy={props.rejoining}
              onClick={() => !props.rejoining && props.onRejoin()}
            >
              {props.rejoining ? t('joiningClass') : t('removedRejoin')}
            </button>
          )}
          {home(false)}
        </>
      );
      break;
    }
  }
  return (
    <main className="room-screen room-notice" data-notice={props.kind}>
      <div className="room-notice__card room-message">{card}</div>
    </main>
  );
}
