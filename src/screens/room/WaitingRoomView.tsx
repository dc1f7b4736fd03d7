// The waiting room (S20) and its locked form: what the student sees while the teacher has not let
// them in. Draws from its inputs only; the room flow decides the phase and runs the actions.

import { levelContext, ROOM_NS, type UiLevel } from '@veltra/classroom-kit/i18n';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  phasePill,
  timePill,
  waitingWords,
  type AgeBand,
  type WaitPhase,
} from '../../app/room/waiting';
import './room-screens.css';

export interface ClassHeader {
  subject: string;
  className: string;
  /** "Cô Lan", "Thầy Minh"… */
  teacherCall: string;
  /** "08:00–08:45" */
  timeRange: string;
  startsAt: number | null;
  /** HH:MM of the start, for the start pill. */
  startTime: string;
}

export type AskAgainResult = 'LOCKED' | 'OTHER';

export interface LockedForm {
  onAskAgain: () => Promise<AskAgainResult>;
  /** true: unlocked now; false: known to be still locked; null: unknown. */
  unlocked: boolean | null;
}

export interface WaitingRoomProps {
  header: ClassHeader;
  phase: WaitPhase;
  teacherPresent: boolean;
  teacherAway: boolean;
  otherDevice: boolean;
  offline: boolean;
  error: boolean;
  onRetry: () => void;
  onLeave: () => Promise<void>;
  ageBand: AgeBand | null;
  level?: UiLevel;
  locked?: LockedForm;
  /** The student's own camera tile and the microphone and camera toggles. */
  preview: ReactNode;
  now: number;
}

export function RoomTopBar({
  header,
  signal,
  status,
}: {
  header: ClassHeader;
  signal: 1 | 3 | 'busy';
  /** A status pill beside the signal (Focus). */
  status?: ReactNode;
}) {
  return (
    <header className="room-top">
      <div className="room-top__titles">
        <h2 className="room-top__title">{`${header.subject} · ${header.className}`}</h2>
        <p className="room-top__sub">{`${header.teacherCall} · ${header.timeRange}`}</p>
      </div>
      {status}
      <span className={`room-signal room-signal--${signal}`} aria-hidden="true">
        <i />
        <i />
        <i />
      </span>
    </header>
  );
}

function LeaveConfirm({ onLeave, onStay }: { onLeave: () => Promise<void>; onStay: () => void }) {
  const { t } = useTranslation(ROOM_NS);
  const [leaving, setLeaving] = useState(false);
  return (
    <div className="room-dialog" role="alertdialog" aria-labelledby="leave-lobby-q">
      <h3 id="leave-lobby-q">{t('leaveLobbyQ')}</h3>
      <p>{t('leaveLobbyText')}</p>
      <div className="room-dialog__actions">
        <button type="button" className="room-button room-button--primary" onClick={onStay}>
          {t('stayWait')}
        </button>
        <button
          type="button"
          className="room-button"
          disabled={leaving}
          onClick={() => {
            setLeaving(true);
            void onLeave().finally(() => setLeaving(false));
          }}
        >
          {leaving ? t('leaving') : t('leaveLobby')}
        </button>
      </div>
    </div>
  );
}

function LockedActions({ locked, level }: { locked: LockedForm; level?: UiLevel }) {
  const { t } = useTranslation(ROOM_NS);
  const [asking, setAsking] = useState(false);
  const [still, setStill] = useState(false);
  const context = levelContext(level);
  if (locked.unlocked === false) return null;
  const ask = () => {
    if (asking) return;
    setAsking(true);
    void locked
      .onAskAgain()
      .then((result) => setStill(result === 'LOCKED'))
      .finally(() => setAsking(false));
  };
  return (
    <>
      {still && (
        <p className="room-banner room-banner--warning" role="status">
          {t('lockedRoomStill', { context })}
        </p>
      )}
      <button
        type="button"
        className={`room-button${locked.unlocked ? ' room-button--primary' : ''}`}
        aria-busy={asking}
        onClick={ask}
      >
        {asking ? t('joiningLobby') : t('lockedRoomAsk')}
      </button>
    </>
  );
}

export function WaitingRoomView(props: WaitingRoomProps) {
  const { t } = useTranslation(ROOM_NS);
  const { header, phase, locked, level } = props;
  const [confirming, setConfirming] = useState(false);
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  const context = levelContext(level);
  const words = waitingWords({ ...props, locked: locked && { unlocked: locked.unlocked } });
  const signal = props.offline ? 1 : phase === 'joining' ? 'busy' : 3;
  const pill = phasePill(phase, props.otherDevice);
  const showDoor = !props.teacherPresent && !props.teacherAway && props.ageBand !== null && !locked;
  return (
    <main className="room-screen waiting-room" data-waiting={locked ? 'locked' : phase}>
      <RoomTopBar header={header} signal={signal} />
      <div className="room-screen__body">
        <section className="room-preview">{props.preview}</section>
        <section className="room-message" aria-live="polite">
          {!locked && (showDoor ? <span className="room-door" aria-hidden="true" /> : <WaitDots />)}
          <h1 ref={heading} tabIndex={-1}>
            {t(words.title, { context })}
          </h1>
          {words.text && <p>{t(words.text, { context })}</p>}
          {props.offline && (
            <div className="room-banner room-banner--warning" role="status">
              <strong>{t('lostLobby')}</strong> {t('lostLobbyText')}
            </div>
          )}
          {props.error && (
            <div className="room-banner room-banner--danger" role="alert">
              <strong>{t('lobbyErr')}</strong> {t('lobbyErrText')}
              <button type="button" className="room-button" onClick={props.onRetry}>
                {t('retry')}
              </button>
            </div>
          )}
          {locked ? (
            <LockedActions locked={locked} level={level} />
          ) : (
            <div className="room-pills">
              <span className={`room-pill${pill.busy ? ' room-pill--busy' : ''}`}>
                {t(pill.key)}
              </span>
              <span className="room-pill">
                {timePill(header.startsAt, props.now) === 'classOnNow'
                  ? t('classOnNow')
                  : t('startsAt', { t: header.startTime })}
              </span>
            </div>
          )}
          <button
            type="button"
            className="room-button room-button--plain"
            disabled={phase === 'admitted'}
            onClick={() => setConfirming(true)}
          >
            {t('leaveLobby')}
          </button>
        </section>
      </div>
      {confirming && <LeaveConfirm onLeave={props.onLeave} onStay={() => setConfirming(false)} />}
    </main>
  );
}

function WaitDots() {
  return (
    <span className="room-dots" aria-hidden="true">
      <i />
      <i />
      <i />
    </span>
  );
}
