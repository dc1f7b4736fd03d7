// The update offer, mounted once at the root of every screen: a banner at the top, or for a
// mandatory update a dialog that blocks the app. Nothing is drawn outside the desktop host or in
// a lesson, and the host is told whenever the student enters or leaves one.

import { useLocation } from '@tanstack/react-router';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { IN_DESKTOP_HOST, updateSetInRoom } from '../../lib/shell';
import { Icon } from '../icons';
import { isRoomPath } from './room-path';
import { startUpdateSchedule } from './schedule';
import { percentOf, useUpdate, type UpdateState } from './update-store';
import './update.css';

export function UpdateBanner() {
  const inRoom = useLocation({ select: (location) => isRoomPath(location.pathname) });
  useEffect(() => startUpdateSchedule(), []);
  useEffect(() => {
    if (!IN_DESKTOP_HOST) return;
    updateSetInRoom(inRoom).catch((failure: unknown) => {
      console.log('[update] could not tell the host about the lesson', failure);
    });
  }, [inRoom]);
  const view = useUpdate((state) => state.view);
  if (!IN_DESKTOP_HOST || inRoom || view === 'hidden') return null;
  return <UpdateOffer />;
}

interface Texts {
  title: string;
  text: string | null;
}

function textsOf(state: UpdateState, t: ReturnType<typeof useTranslation>['t']): Texts {
  const version = state.version ?? '';
  switch (state.view) {
    case 'available':
      return state.forced
        ? { title: t('update.forced', { version }), text: t('update.forcedText') }
        : { title: t('update.available', { version }), text: t('update.availableText') };
    case 'downloading': {
      const percent = percentOf(state.downloaded, state.total);
      return {
        title:
          percent === null ? t('update.downloading') : t('update.downloadingPercent', { percent }),
        text: null,
      };
    }
    case 'installing':
      return { title: t('update.installing', { version }), text: null };
    case 'done':
      return { title: t('update.done', { version }), text: null };
    default:
      return state.code === 'SIGNATURE_INVALID'
        ? { title: t('update.signatureInvalid'), text: null }
        : { title: t('update.failed'), text: t('update.failedText') };
  }
}

function UpdateOffer() {
  const { t } = useTranslation();
  const state = useUpdate();
  const { title, text } = textsOf(state, t);
  const words = (
    <div className="update-offer__words">
      <p className="update-offer__title" id="update-title">
        {title}
      </p>
      {text && <p className="update-offer__text">{text}</p>}
    </div>
  );
  if (state.forced) {
    // No close button and no way around it, except after a package that cannot be used.
    return (
      <div className="update-scrim">
        <div
          className="update-dialog"
          role="dialog"
          aria-modal="true"
          aria-labelledby="update-title"
        >
          <span className="update-dialog__icon" aria-hidden="true">
            <Icon name="reload" />
          </span>
          {words}
          <UpdateProgressBar state={state} />
          <UpdateButtons state={state} />
        </div>
      </div>
    );
  }
  const error = state.view === 'error';
  return (
    <section className="update-banner" aria-label={t('update.region')}>
      <div
        className={`update-offer update-offer--${error ? 'warning' : 'info'}`}
        role={error ? 'alert' : 'status'}
      >
        {words}
        <UpdateButtons state={state} />
      </div>
      <UpdateProgressBar state={state} />
    </section>
  );
}

function UpdateButtons({ state }: { state: UpdateState }) {
  const { t } = useTranslation();
  const primary = useRef<HTMLButtonElement>(null);
  const offered = state.view === 'available' || state.view === 'error';
  // The forced dialog takes the keyboard focus, so the choice is one key away.
  useEffect(() => {
    if (state.forced && offered) primary.current?.focus();
  }, [state.forced, offered]);
  if (!offered) return null;
  const error = state.view === 'error';
  const stuck = error && state.code === 'SIGNATURE_INVALID';
  return (
    <div className="update-offer__buttons">
      <button
        ref={primary}
        type="button"
        className="update-button update-button--primary"
        onClick={() => void state.install()}
      >
        {error && <Icon name="reload" />}
        {t(error ? 'update.retry' : 'update.install')}
      </button>
      {!state.forced && (
        <button type="button" className="update-button" onClick={state.later}>
          {t('update.later')}
        </button>
      )}
      {state.forced && stuck && (
        <button type="button" className="update-button" onClick={state.goOn}>
          {t('update.goOn')}
        </button>
      )}
    </div>
  );
}

function UpdateProgressBar({ state }: { state: UpdateState }) {
  const { t } = useTranslation();
  if (state.view !== 'downloading' && state.view !== 'installing' && state.view !== 'done') {
    return null;
  }
  const percent = state.view === 'downloading' ? percentOf(state.downloaded, state.total) : 100;
  // Without a known size the bar is indeterminate: a <progress> without a value.
  return (
    <progress
      className="update-progress"
      aria-label={t('update.progress')}
      max={100}
      {...(percent === null ? {} : { value: percent })}
    />
  );
}
