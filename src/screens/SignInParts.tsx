// The pieces the sign-in, first-password and device-limit screens share: the page with its school
// banner, fields that always keep room for their hint, the password field with its eye button, and
// the alert that tells the user what happened.

import { useState, type ReactNode, type Ref } from 'react';
import { useTranslation } from 'react-i18next';
import { STUDENT, type TFunction } from '../i18n';
import type { AlertText, SignInAlert } from '../lib/signin/alerts';
import './SignInParts.css';

export function textOf(t: TFunction, text: AlertText): string {
  return 'message' in text ? text.message : t(text.key, { ...STUDENT, ...text.params });
}

function GraduationCap() {
  return (
    <svg viewBox="0 0 24 24" width="32" height="32" aria-hidden="true" className="signin-icon">
      <path
        fill="currentColor"
        d="M12 3 1 9l11 6 9-4.9V17h2V9L12 3Zm-6 9.2V16c0 1.7 2.7 3 6 3s6-1.3 6-3v-3.8l-6 3.3-6-3.3Z"
      />
    </svg>
  );
}

export function DeviceIcon({ kind }: { kind: 'tablet' | 'desktop' }) {
  return (
    <svg viewBox="0 0 24 24" width="28" height="28" aria-hidden="true" className="signin-icon">
      {kind === 'tablet' ? (
        <path
          fill="currentColor"
          d="M6 2h12a2 2 0 0 1 2 2v16a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2Zm0 2v14h12V4H6Zm5 15v1h2v-1h-2Z"
        />
      ) : (
        <path
          fill="currentColor"
          d="M3 4h18a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1h-7v2h3v2H7v-2h3v-2H3a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1Zm1 2v9h16V6H4Z"
        />
      )}
    </svg>
  );
}

export function Spinner() {
  return <span className="signin-spinner" aria-hidden="true" />;
}

/** The school's logo, or a graduation cap when there is none or it does not load. */
export function SchoolLogo({ url }: { url: string | null }) {
  const [broken, setBroken] = useState<string | null>(null);
  if (!url || broken === url) return <GraduationCap />;
  return <img className="school-logo" src={url} alt="" onError={() => setBroken(url)} />;
}

export interface School {
  name: string;
  /** Absolute address of the logo, or null. */
  logo: string | null;
}

/** The page: the banner (with the school once it is known) beside the form column. */
export function SignInPage({
  screen,
  school,
  heroTitle,
  heroText,
  children,
}: {
  /** The screen's code, for support staff reading the page. */
  screen?: string;
  school: School | null;
  heroTitle: string;
  heroText: string;
  children: ReactNode;
}) {
  return (
    <main className="signin-page" data-screen={screen}>
      <section className="signin-hero">
        {school && (
          <div className="school-banner">
            <SchoolLogo url={school.logo} />
            <span className="school-banner__name">{school.name}</span>
          </div>
        )}
        <h2 className="signin-hero__title">{heroTitle}</h2>
        {heroText && <p className="signin-hero__text">{heroText}</p>}
      </section>
      <section className="signin-form">{children}</section>
    </main>
  );
}

export type HintTone = 'plain' | 'error' | 'busy';

export interface Hint {
  tone: HintTone;
  text: string;
}

/** A labelled field whose hint line is always there, so hints never move what follows. */
export function Field({
  id,
  label,
  hint,
  children,
}: {
  id: string;
  label: string;
  hint: Hint | null;
  children: ReactNode;
}) {
  return (
    <div className="signin-field">
      <label htmlFor={id}>{label}</label>
      {children}
      <p id={`${id}-hint`} className={`signin-hint signin-hint--${hint?.tone ?? 'plain'}`}>
        {hint?.tone === 'busy' && <Spinner />}
        {hint?.text}
      </p>
    </div>
  );
}

/** A password input with a button that shows or hides what was typed. */
export function PasswordInput({
  id,
  value,
  onChange,
  disabled,
  autoComplete,
  inputRef,
  invalid,
}: {
  id: string;
  value: string;
  onChange: (value: string) => void;
  disabled?: boolean;
  autoComplete: string;
  inputRef?: Ref<HTMLInputElement>;
  invalid?: boolean;
}) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  return (
    <div className="password-input">
      <input
        id={id}
        ref={inputRef}
        type={shown ? 'text' : 'password'}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        disabled={disabled}
        autoComplete={autoComplete}
        aria-describedby={`${id}-hint`}
        aria-invalid={invalid || undefined}
      />
      <button
        type="button"
        className="password-input__eye"
        onClick={() => setShown(!shown)}
        aria-pressed={shown}
      >
        {shown ? t('s15.hidePassword') : t('s15.showPassword')}
      </button>
    </div>
  );
}

/** A labelled password field with its hint line and eye button. */
export function PasswordField({
  label,
  hint,
  ...input
}: Parameters<typeof PasswordInput>[0] & { label: string; hint: Hint | null }) {
  return (
    <Field id={input.id} label={label} hint={hint}>
      <PasswordInput {...input} />
    </Field>
  );
}

/** What happened, with "Thử lại" or the app link when the alert offers them. */
export function AlertBox({ alert, onRetry }: { alert: SignInAlert; onRetry?: () => void }) {
  const { t } = useTranslation();
  const [opening, setOpening] = useState(false);
  const openApp = (link: string) => {
    setOpening(true);
    window.location.href = link;
  };
  return (
    <div className={`signin-alert signin-alert--${alert.tone}`} role="alert">
      <p className="signin-alert__title">{textOf(t, alert.title)}</p>
      {alert.text && <p>{textOf(t, alert.text)}</p>}
      {alert.retry && onRetry && (
        <button type="button" onClick={onRetry}>
          {t('retry')}
        </button>
      )}
      {alert.openApp && (
        <button type="button" onClick={() => openApp(alert.openApp ?? '')}>
          {t('s15.openApp')}
        </button>
      )}
      {opening && <p role="status">{t('s15.openingApp')}</p>}
    </div>
  );
}

/** A one-line note under the form: information, or a warning the user must act on. */
export function Notice({ tone, text }: { tone: 'info' | 'warning'; text: string }) {
  return (
    <p className={`signin-notice signin-notice--${tone}`} role="status">
      {text}
    </p>
  );
}
