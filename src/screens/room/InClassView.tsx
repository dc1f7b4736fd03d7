// The in-class frame: the top bar, the current view (the stage with the teacher's tile and the
// camera column; the board views mount in the same place), the band of the media connection and
// the dock with microphone, camera and leave. Draws from its inputs only.

import type { RemoteInfo } from '@veltra/classroom-kit/livekit';
import { ROOM_NS } from '@veltra/classroom-kit/i18n';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { initialsOf } from '../../lib/myday/names';
import { RoomTopBar, type ClassHeader } from './WaitingRoomView';
import './room-screens.css';
import './class-room.css';

export type MediaBand = 'down' | 'flaky' | null;

export interface InClassProps {
  header: ClassHeader;
  signal: 1 | 3 | 'busy';
  /** The teacher in the media room, or null while they are not there. */
  teacher: RemoteInfo | null;
  teacherName: string;
  classmates: RemoteInfo[];
  /** The student's own tile. */
  self: ReactNode;
  micOn: boolean;
  camOn: boolean;
  onMic: () => void;
  onCam: () => void;
  onLeave: () => Promise<void>;
  band: MediaBand;
  toast: string | null;
  /** A board view (teacher's board or own work) replaces the stage when given. */
  boardView?: ReactNode;
  /** The save pill of the own work already says the network is gone: no second network band. */
  pillOffline?: boolean;
  /** What the leave dialog says about the own work: saved, or kept here until sent. */
  workNote?: 'saved' | 'local' | null;
  /** The Focus pill of the top bar. */
  status?: ReactNode;
}

function Tile(props: { name: string; person: RemoteInfo | null; big?: boolean }) {
  const { person } = props;
  const speaking = person?.speaking === true;
  return (
    <figure
      className={`room-tile${props.big ? ' room-tile--big' : ''}${speaking ? ' room-tile--speaking' : ''}`}
      data-identity={person?.identity}
      data-speaking={speaking}
    >
      <span className="room-tile__avatar" aria-hidden="true">
        {initialsOf(props.name)}
      </span>
      <figcaption>
        {props.name}
        {person && !person.micOn && <MicOffMark />}
      </figcaption>
    </figure>
  );
}

function MicOffMark() {
  const { t } = useTranslation(ROOM_NS);
  return <span className="room-tile__muted" title={`${t('mic')} ${t('off')}`} />;
}

function Stage(props: InClassProps) {
  return (
    <div className="class-stage" data-view="stage">
      <section className="class-stage__main">
        <Tile name={props.teacherName} person={props.teacher} big />
      </section>
      <aside className="class-stage__column">
        {props.self}
        {props.classmates.map((person) => (
          <Tile key={person.identity} name={person.name} person={person} />
        ))}
      </aside>
    </div>
  );
}

function Band({ band, onBoard }: { band: MediaBand; onBoard: boolean }) {
  const { t } = useTranslation(ROOM_NS);
  if (band === 'flaky' && onBoard) {
    // On a board the student keeps drawing, so the loss is a band and not a cover.
    return (
      <div className="room-banner room-banner--warning class-band" role="status">
        {t('flaky')}
      </div>
    );
  }
  if (band === 'down') {
    return (
      <div className="room-banner room-banner--warning class-band" role="status">
        <strong>{t('mediaDownT')}</strong> {t('mediaDownText')}
      </div>
    );
  }
  if (band === 'flaky') {
    return (
      <div className="class-overlay" role="status">
        <p>{t('flaky')}</p>
      </div>
    );
  }
  return null;
}

const WORK_NOTES = { saved: 'leaveWorkSaved', local: 'leaveWorkLocal' } as const;

function LeaveDialog({
  onLeave,
  onStay,
  workNote,
}: {
  onLeave: () => Promise<void>;
  onStay: () => void;
  workNote: 'saved' | 'local' | null;
}) {
  const { t } = useTranslation(ROOM_NS);
  const [leaving, setLeaving] = useState(false);
  return (
    <div className="room-dialog" role="alertdialog" aria-labelledby="leave-class-q">
      <h3 id="leave-class-q">{t('leaveClassQ')}</h3>
      <p>{t('leaveClassText')}</p>
      {workNote && <p>{t(WORK_NOTES[workNote])}</p>}
      <div className="room-dialog__actions">
        <button
          type="button"
          className="room-button room-button--danger"
          disabled={leaving}
          onClick={() => {
            setLeaving(true);
            void onLeave().finally(() => setLeaving(false));
          }}
        >
          {leaving ? t('leaving') : t('leaveClass')}
        </button>
        <button type="button" className="room-button room-button--primary" onClick={onStay}>
          {t('stayClass')}
        </button>
      </div>
    </div>
  );
}

/** The dock's keys (Command on macOS): Ctrl+Shift+M microphone, Ctrl+Shift+O camera. */
function useDockKeys(props: InClassProps, modalOpen: boolean): void {
  const latest = useRef({ props, modalOpen });
  latest.current = { props, modalOpen };
  useEffect(() => {
    const mac = /Mac/i.test(navigator.platform);
    const onKey = (e: KeyboardEvent) => {
      if (latest.current.modalOpen || e.repeat || e.isComposing) return;
      if (!(mac ? e.metaKey : e.ctrlKey) || !e.shiftKey || e.altKey) return;
      const key = e.key.toLowerCase();
      const action =
        key === 'm' ? latest.current.props.onMic : key === 'o' ? latest.current.props.onCam : null;
      if (!action) return;
      e.preventDefault();
      action();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}

export function InClassView(props: InClassProps) {
  const { t } = useTranslation(ROOM_NS);
  const [confirming, setConfirming] = useState(false);
  useDockKeys(props, confirming);
  const onBoard = props.boardView !== undefined && props.boardView !== null;
  return (
    <main className="room-screen class-room" data-class="in">
      <RoomTopBar header={props.header} signal={props.signal} status={props.status} />
      <div className="class-room__view">
        {props.boardView ?? <Stage {...props} />}
        <Band
          band={props.pillOffline && props.band === 'flaky' ? null : props.band}
          onBoard={onBoard}
        />
        {props.toast && (
          <p className="class-toast" role="status">
            {props.toast}
          </p>
        )}
      </div>
      <nav className="class-dock">
        <button
          type="button"
          className={`dock-button${props.micOn ? ' dock-button--on' : ''}`}
          aria-pressed={props.micOn}
          onClick={props.onMic}
        >
          <span className="dock-button__icon dock-button__icon--mic" aria-hidden="true" />
          {t('mic')}
        </button>
        <button
          type="button"
          className={`dock-button${props.camOn ? ' dock-button--on' : ''}`}
          aria-pressed={props.camOn}
          onClick={props.onCam}
        >
          <span className="dock-button__icon dock-button__icon--cam" aria-hidden="true" />
          {t('cam')}
        </button>
        <button
          type="button"
          className="dock-button dock-button--leave"
          onClick={() => setConfirming(true)}
        >
          {t('leaveClass')}
        </button>
      </nav>
      {confirming && (
        <LeaveDialog
          onLeave={props.onLeave}
          onStay={() => setConfirming(false)}
          workNote={props.workNote ?? null}
        />
      )}
    </main>
  );
}
