// The first password: the slip's password lets a new account in once, and the user sets their own
// before going on. The rules are shown live; the server checks them again.

import { useApolloClient } from '@apollo/client/react';
import { Navigate, useNavigate } from '@tanstack/react-router';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { classifyError, EmptyResultError, type AppError } from '../api/graphql';
import { deviceLimitOf, openSession } from '../app/sign-in';
import { useClassroom, type Pending } from '../app/store';
import {
  ClassroomCompleteFirstPasswordDocument,
  type ClassroomLoginResultFragment,
} from '../generated/gql/graphql';
import { STUDENT } from '../i18n';
import { dangerAlert, type AlertText, type SignInAlert } from '../lib/signin/alerts';
import { givenName, passwordRules } from '../lib/signin/rules';
import { AlertBox, PasswordField, SignInPage, Spinner, textOf, type Hint } from './SignInParts';

const EXPIRED = dangerAlert('s16.expiredTitle', 's16.expiredText');

/** Where a failed save is told: under the new password, or as an alert. */
type Problem = { field: AlertText } | { alert: SignInAlert };

/** The server's own words, or the rate-limit text when it gave none. */
function serverWords(message: string | null | undefined): AlertText {
  return message ? { message } : { key: 's15.rateLimited' };
}

function problemOfFailure(failure: AppError): Problem {
  if (failure.kind === 'graphql') {
    if (failure.code !== 'RATE_LIMITED') return { alert: EXPIRED };
    return { field: serverWords(failure.message) };
  }
  const title = failure.kind === 'network' ? 's16.networkTitle' : 's15.serverTitle';
  return { alert: dangerAlert(title, 's16.networkText') };
}

function problemOfAnswer(answer: ClassroomLoginResultFragment): Problem {
  if (answer.status === 'INVALID_NEW_PASSWORD') {
    const first = answer.fieldErrors?.find((error) => error.message)?.message;
    return { field: { message: first || answer.message || '' } };
  }
  if (answer.status === 'RATE_LIMITED') return { field: serverWords(answer.message) };
  return { alert: EXPIRED };
}

export function FirstPasswordScreen() {
  const pending = useClassroom((state) => state.pending);
  // Without a ticket there is nothing to complete.
  if (!pending) return <Navigate to="/dang-nhap" replace />;
  return <FirstPasswordForm pending={pending} />;
}

function FirstPasswordForm({ pending }: { pending: Pending }) {
  const { t } = useTranslation();
  const client = useApolloClient();
  const navigate = useNavigate();
  const store = useClassroom();
  const [value, setValue] = useState('');
  const [confirm, setConfirm] = useState('');
  const [tried, setTried] = useState(false);
  const [saving, setSaving] = useState(false);
  const [fieldError, setFieldError] = useState<AlertText | null>(null);
  const [confirmError, setConfirmError] = useState<'s16.mismatch' | 's16.confirmEmpty' | null>(
    null,
  );
  const [alert, setAlert] = useState<SignInAlert | null>(null);
  const savingRef = useRef(false);
  const newRef = useRef<HTMLInputElement>(null);
  const confirmRef = useRef<HTMLInputElement>(null);
  const kind = pending.kind ?? '';
  const rules = passwordRules(kind, pending.fullName, value, pending.slipPassword);

  // The confirmation error goes as soon as the two fields match.
  useEffect(() => {
    if (confirm === value) setConfirmError(null);
  }, [confirm, value]);

  // A disabled field cannot take the focus: a refusal moves it once saving has ended.
  const [focusNew, setFocusNew] = useState(0);
  useEffect(() => {
    if (focusNew > 0 && !saving) newRef.current?.focus();
  }, [focusNew, saving]);

  const show = (problem: Problem) => {
    if ('alert' in problem) {
      setAlert(problem.alert);
      return;
    }
    setFieldError(problem.field);
    setFocusNew((count) => count + 1);
  };

  const act = async (answer: ClassroomLoginResultFragment) => {
    if (answer.status === 'OK') {
      store.setFlash({ kind: 'success', title: t('s18.flash.pwSaved', STUDENT) });
      await openSession(client, answer.sessionToken, () => navigate({ to: '/' }));
      return;
    }
    if (answer.status === 'DEVICE_LIMIT_REACHED') {
      store.setDeviceLimit(deviceLimitOf(answer));
      // Leave first: without a ticket this screen would send the user back to sign-in.
      await navigate({ to: '/thiet-bi' });
      useClassroom.getState().setPending(null);
      return;
    }
    show(problemOfAnswer(answer));
  };

  const save = async () => {
    if (savingRef.current) return;
    setTried(true);
    setFieldError(null);
    setAlert(null);
    const unmet = rules.find((rule) => !rule.met);
    if (unmet) {
      setFieldError({ message: unmet.fix });
      newRef.current?.focus();
      return;
    }
    if (confirm !== value) {
      setConfirmError(confirm === '' ? 's16.confirmEmpty' : 's16.mismatch');
      confirmRef.current?.focus();
      return;
    }
    savingRef.current = true;
    setSaving(true);
    try {
      const { data } = await client.mutate({
        mutation: ClassroomCompleteFirstPasswordDocument,
        variables: { input: { ticket: pending.ticket, newPassword: value } },
      });
      if (!data?.completeFirstPasswordChange) throw new EmptyResultError();
      await act(data.completeFirstPasswordChange);
    } catch (error) {
      show(problemOfFailure(classifyError(error)));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void save();
  };

  const relogin = () => {
    store.setPending(null);
    store.setNotice(null);
    void navigate({ to: '/dang-nhap' });
  };

  const newHint: Hint | null = fieldError && { tone: 'error', text: textOf(t, fieldError) };
  const confirmHint: Hint | null = saving
    ? { tone: 'busy', text: t('s16.busyHint', STUDENT) }
    : confirmError && { tone: 'error', text: t(confirmError, STUDENT) };

  return (
    <SignInPage
      school={store.schoolName ? { name: store.schoolName, logo: store.schoolLogo } : null}
      heroTitle={t('s16.heroTitle', STUDENT)}
      heroText={t('s16.heroText', STUDENT)}
    >
      <form onSubmit={submit} noValidate>
        <h1>{t('s16.title', { ...STUDENT, name: givenName(pending.fullName, kind) })}</h1>
        <p>{t('s16.sub', STUDENT)}</p>
        <input
          type="text"
          className="visually-hidden"
          autoComplete="username"
          value={pending.username}
          readOnly
          tabIndex={-1}
          aria-hidden="true"
        />
        <PasswordField
          id="new-password"
          label={t('s16.newPassword', STUDENT)}
          hint={newHint}
          inputRef={newRef}
          value={value}
          onChange={setValue}
          disabled={saving}
          autoComplete="new-password"
          invalid={Boolean(fieldError)}
        />
        <ul className="signin-rules" aria-live="polite">
          {rules.map((rule) => (
            <li key={rule.line} className={rule.met ? 'met' : undefined}>
              <span className="visually-hidden">
                {t(rule.met ? 's16.ruleMet' : 's16.ruleUnmet', STUDENT)}
              </span>
              {rule.line}
            </li>
          ))}
        </ul>
        <PasswordField
          id="confirm-password"
          label={t('s16.confirm', STUDENT)}
          hint={confirmHint}
          inputRef={confirmRef}
          value={confirm}
          onChange={setConfirm}
          disabled={saving}
          autoComplete="new-password"
          invalid={tried && Boolean(confirmError)}
        />
        <button type="submit" disabled={saving} aria-busy={saving}>
          {saving && <Spinner />}
          {saving ? t('s16.submitting', STUDENT) : t('s16.submit', STUDENT)}
        </button>
        {alert && <AlertBox alert={alert} />}
        {alert === EXPIRED && (
          <button type="button" onClick={relogin}>
            {t('s16.relogin', STUDENT)}
          </button>
        )}
        <div className="signin-notice signin-notice--info">
          <p className="signin-alert__title">{t('s16.rememberTitle', STUDENT)}</p>
          <p>{t('s16.rememberText', STUDENT)}</p>
        </div>
      </form>
    </SignInPage>
  );
}
