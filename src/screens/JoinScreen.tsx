// The join-by-link screen, loaded on first use. It draws the step the window's join link is at:
// redeeming a token, a failure with what to do next, or the note that the link's class ended.
// A token may also arrive in the address fragment: it is taken into the join-link store and the
// address is replaced by the bare path.

import { useApolloClient } from '@apollo/client/react';
import { useNavigate, useRouterState } from '@tanstack/react-router';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Icon } from '../app/icons';
import { joinRunOf, retryJoin, startJoin, useJoinRun, type JoinFlowDeps } from '../app/join-flow';
import { takeJoinToken, useJoinLink } from '../app/join-link';
import { JOIN_PATH, LEGACY_PATHS } from '../app/paths';
import type { TFunction } from '../i18n';
import { tryOpenApp } from '../lib/links/app-open';
import { joinNoticeOf, type JoinNotice, type Text } from '../lib/links/join-notice';
import {
  enteringAs,
  joinHeadingOf,
  type EnteringState,
  joinStartOf,
  targetOf,
  type JoinState,
} from '../lib/links/join-state';
import { joinWhenOf } from '../lib/links/join-times';
import { hashJoinToken, joinRoleOfToken, type JoinRole } from '../lib/links/rules';
import { deviceInfo, IN_DESKTOP_HOST, setLinkScope, setToken } from '../lib/shell';
import { systemTimers } from '../lib/timers';
import { SignInPage, Spinner } from './SignInParts';
import './JoinScreen.css';

const NOW_REFRESH_MS = 30000;

function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), NOW_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** "/j#<token>": on opening and on every fragment change the token is taken, and the address bared. */
function useFragmentToken(): void {
  const hash = useRouterState({ select: (state) => state.location.hash });
  const navigate = useNavigate();
  useEffect(() => {
    if (!hash) return;
    takeJoinToken(hashJoinToken(hash) ?? '');
    void navigate({ to: JOIN_PATH, replace: true });
  }, [hash, navigate]);
}

function useJoinDeps(): JoinFlowDeps {
  const client = useApolloClient();
  const navigate = useNavigate();
  return useMemo(
    () => ({
      client,
      inHost: IN_DESKTOP_HOST,
      deviceInfo,
      setToken,
      setLinkScope,
      toDeviceCheck: (subjectId) =>
        void navigate({ to: LEGACY_PATHS.roomCheck, params: { subjectId }, replace: true }),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      openApp: (link) =>
        tryOpenApp(link, {
          launch: (href) => window.location.assign(href),
          hasActivation: () => navigator.userActivation?.hasBeenActive ?? true,
          isHidden: () => document.hidden,
          page: window,
          visibility: document,
          timers: systemTimers,
        }),
      userAgent: navigator.userAgent,
      maxTouchPoints: navigator.maxTouchPoints,
    }),
    [client, navigate],
  );
}

/** The state to draw: the running redeem of the stored token, or what the record says. */
function useJoinState(deps: JoinFlowDeps): JoinState {
  const link = useJoinLink((state) => state.link);
  const opened = useJoinLink((state) => state.opened);
  useJoinRun((state) => state.run);
  const start = joinStartOf(link);
  const token = 'redeem' in start ? start.redeem : null;
  useEffect(() => {
    if (token) startJoin(token, opened, deps);
  }, [token, opened, deps]);
  if (!('redeem' in start)) return start.state;
  const run = joinRunOf(start.redeem, opened);
  return run ? run.state : enteringAs(joinRoleOfToken(start.redeem));
}

export default function JoinScreen() {
  useFragmentToken();
  const deps = useJoinDeps();
  const state = useJoinState(deps);
  const navigate = useNavigate();
  const toLogin = () => {
    // Otherwise every guarded route would send the user back to this screen.
    useJoinLink.getState().clear();
    void navigate({ to: LEGACY_PATHS.login, replace: true });
  };
  return <JoinView state={state} onRetry={() => retryJoin(deps)} onToLogin={toLogin} />;
}

const say = (t: TFunction, text: Text): string => t(text.key, text.values ?? {});

const ROLE_LABELS: Readonly<Record<JoinRole, string>> = {
  TEACHER: 's117.joinRoleTeacher',
  ASSISTANT: 's117.joinRoleAssistant',
  STUDENT: 's117.joinRoleStudent',
};

export function JoinView({
  state,
  onRetry,
  onToLogin,
}: {
  state: JoinState;
  onRetry: () => void;
  onToLogin: () => void;
}) {
  const { t } = useTranslation();
  const now = useNow();
  const target = targetOf(state);
  const partner = target?.channelName ? t('s117.joinHeroBy', { partner: target.channelName }) : '';
  const school = target?.schoolName ?? '';
  return (
    <SignInPage
      screen="S117"
      school={school ? { name: school, logo: null } : null}
      heroTitle={t(state.kind === 'signedOut' ? 's117.joinEndedHero' : 's117.joinHeroTitle')}
      heroText={partner}
    >
      {school && partner && (
        <p className="join-by">
          <Icon name="link" />
          {partner}
        </p>
      )}
      <JoinHeading state={state} />
      {state.kind === 'entering' ? (
        <Entering state={state} />
      ) : (
        <Notice notice={joinNoticeOf(state, now)} onRetry={onRetry} onToLogin={onToLogin} />
      )}
    </SignInPage>
  );
}

function JoinHeading({ state }: { state: JoinState }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLHeadingElement>(null);
  const target = targetOf(state);
  const heading = joinHeadingOf(state);
  const when = target ? joinWhenOf(target) : null;
  // A settled state is announced by moving the focus to its heading.
  const settled = state.kind === 'entering' ? '' : `${state.kind}:${joinHeadingOf(state)}`;
  useLayoutEffect(() => {
    if (settled) ref.current?.focus();
  }, [settled]);
  return (
    <>
      <h1 ref={ref} tabIndex={-1} className="join-heading">
        {heading === 'invalid' && t('s117.joinInvalidHead')}
        {heading === 'generic' && t('s117.joinGenericHead')}
        {target &&
          heading === 'target' &&
          t('s117.joinHead', { subject: target.subjectName, className: target.className })}
      </h1>
      {target?.title.trim() && <p className="join-title">{target.title.trim()}</p>}
      {when && (
        <p className="join-when">
          {t(when.nextDay ? 's117.joinWhenNextDay' : 's117.joinWhen', {
            day: when.day,
            from: when.from,
            to: when.to,
          })}
        </p>
      )}
    </>
  );
}

function Entering({ state }: { state: EnteringState }) {
  const { t } = useTranslation();
  return (
    <div className="join-entering" role="status">
      <p className="join-entering__line">
        <Spinner />
        {t('s117.joinEntering')}
      </p>
      {state.viewer && <p className="join-viewer">{state.viewer.fullName}</p>}
      {state.role && <p className="join-role">{t(ROLE_LABELS[state.role])}</p>}
      {state.replacedFullName && (
        <p className="join-hint">{t('s117.joinReplaced', { name: state.replacedFullName })}</p>
      )}
    </div>
  );
}

function Notice({
  notice,
  onRetry,
  onToLogin,
}: {
  notice: JoinNotice | null;
  onRetry: () => void;
  onToLogin: () => void;
}) {
  const { t } = useTranslation();
  if (!notice) return null;
  return (
    <div
      className={`signin-alert signin-alert--${notice.tone}`}
      role={notice.tone === 'danger' ? 'alert' : 'status'}
    >
      <p className="signin-alert__title">{say(t, notice.title)}</p>
      {notice.text && <p>{say(t, notice.text)}</p>}
      {notice.action === 'retry' && (
        <button type="button" onClick={onRetry}>
          {t('s117.joinRetry')}
        </button>
      )}
      {notice.action === 'toLogin' && (
        <button type="button" onClick={onToLogin}>
          {t('s117.joinToLogin')}
        </button>
      )}
    </div>
  );
}
