// Sign-in in two steps: the school (looked up while the code is typed), then the account. The
// typed text always stays when something goes wrong; the password is never remembered.

import type { ApolloClient } from '@apollo/client';
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { flushSync } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { classifyError, EmptyResultError, failureOf } from '../api/graphql';
import { deviceLimitOf, openSession, recentSchoolsHere, rememberSchool } from '../app/sign-in';
import { signedOutOf, type SignedOut } from '../app/signed-out';
import { useClassroom } from '../app/store';
import {
  ClassroomLoginDocument,
  ClassroomSchoolByCodeDocument,
  type ClassroomLoginResultFragment,
} from '../generated/gql/graphql';
import { STUDENT } from '../i18n';
import {
  bffAssetUrl,
  deviceInfo,
  normalizeCode,
  rememberedSchoolCode,
  schoolWebAddress,
  webHostSchoolCode,
} from '../lib/shell';
import { failureAlertOf, loginAlertOf, type SignInAlert } from '../lib/signin/alerts';
import {
  afterOnline,
  afterTyping,
  foundSchool,
  keepFound,
  lookupOf,
  retryOnBlur,
} from '../lib/signin/code-lookup';
import type { RecentSchool } from '../lib/signin/recent-schools';
import {
  canProceed,
  codeStateOf,
  needsLookup,
  SIGNED_OUT_KEYS,
  signedOutKind,
  type CodeLookup,
  type CodeState,
} from '../lib/signin/rules';
import {
  AlertBox,
  Field,
  Notice,
  PasswordField,
  SchoolLogo,
  SignInPage,
  Spinner,
  type Hint,
} from './SignInParts';

/** The wait after the last keystroke before the code is looked up. */
export const LOOKUP_DELAY_MS = 700;

type Step = 1 | 2;
type FocusTarget = 'code' | 'username' | 'password';

function fetchSchool(client: ApolloClient, code: string) {
  return client
    .query({
      query: ClassroomSchoolByCodeDocument,
      variables: { code },
      fetchPolicy: 'network-only',
    })
    .then(({ data }) => data?.schoolByCode ?? null);
}

/** Looks the typed code up 700 ms after the last keystroke, whenever the latest result calls for it. */
function useSchoolLookup(typed: string, onMissing: () => void) {
  const client = useApolloClient();
  const [lookup, setLookup] = useState<CodeLookup | null>(null);
  const missingRef = useRef(onMissing);
  missingRef.current = onMissing;
  useEffect(() => {
    const code = normalizeCode(typed);
    if (!needsLookup(code, lookup)) return;
    const timer = setTimeout(() => {
      fetchSchool(client, code).then(
        (school) => {
          setLookup(lookupOf(code, school));
          if (!school) missingRef.current();
        },
        (error: unknown) => {
          setLookup({ code, status: failureOf(error) === 'network' ? 'offline' : 'serverError' });
        },
      );
    }, LOOKUP_DELAY_MS);
    return () => clearTimeout(timer);
  }, [client, typed, lookup]);
  useEffect(() => {
    const online = () => setLookup(afterOnline);
    window.addEventListener('online', online);
    return () => window.removeEventListener('online', online);
  }, []);
  return [lookup, setLookup] as const;
}

/** Step changes are animated where the web view supports view transitions. */
function changeStep(apply: () => void): void {
  const doc = document as Document & { startViewTransition?: (update: () => void) => unknown };
  if (doc.startViewTransition) doc.startViewTransition(() => flushSync(apply));
  else apply();
}

const CODE_HINTS: Record<CodeState, Hint | null> = {
  idle: { tone: 'plain', text: 's15.schoolCodeHint' },
  sending: { tone: 'busy', text: 's15.codeSearching' },
  ok: null,
  bad: { tone: 'error', text: 's15.schoolNotFound' },
  offline: { tone: 'plain', text: 's15.codeOffline' },
  serverError: { tone: 'plain', text: 's15.codeServer' },
};

function codeHintKey(state: CodeState, tried: boolean): Hint | null {
  if (state === 'idle' && tried) return { tone: 'error', text: 's15.codeRequired' };
  return CODE_HINTS[state];
}

export function SignInScreen({ cachedReason }: { cachedReason?: string | null }) {
  const { t } = useTranslation();
  const client = useApolloClient();
  const navigate = useNavigate();
  const store = useClassroom();
  const [code, setCode] = useState(() => rememberedSchoolCode() || webHostSchoolCode());
  const [step, setStep] = useState<Step>(() => (code === '' ? 1 : 2));
  const [username, setUsername] = useState(store.draftUsername);
  const [password, setPassword] = useState('');
  const [tried, setTried] = useState({ code: false, account: false });
  const [alert, setAlert] = useState<SignInAlert | null>(null);
  const sendingRef = useRef(false);
  const [recent] = useState(() => recentSchoolsHere.read());
  const refs = {
    code: useRef<HTMLInputElement>(null),
    username: useRef<HTMLInputElement>(null),
    password: useRef<HTMLInputElement>(null),
  };
  const [focus, setFocus] = useState<{ target: FocusTarget } | null>(null);
  const [sending, setSending] = useState(false);
  // The fields are disabled while sending, so a focus asked for meanwhile waits for the answer.
  useEffect(() => {
    if (!focus || sending) return;
    refs[focus.target].current?.focus();
    setFocus(null);
    // The refs are stable; only a new request moves the focus.
  }, [focus, sending]);

  const stepRef = useRef(step);
  stepRef.current = step;
  const goStep = (next: Step, target: FocusTarget) => {
    changeStep(() => setStep(next));
    setFocus({ target });
  };
  // No password is typed for a code that names no school.
  const [lookup, setLookup] = useSchoolLookup(code, () => {
    if (stepRef.current === 2) goStep(1, 'code');
  });
  const found = foundSchool(code, lookup);
  const school = found ? { name: found.name, logo: bffAssetUrl(found.logoUrl) } : null;

  const reason: SignedOut | null = store.signedOut ?? signedOutOf(cachedReason);

  const pickRecent = (recentSchool: RecentSchool) => {
    setCode(recentSchool.code);
    setLookup({ ...recentSchool, status: 'found' });
    goStep(2, 'username');
  };

  const next = (event: FormEvent) => {
    event.preventDefault();
    if (normalizeCode(code) === '') {
      setTried({ ...tried, code: true });
      setFocus({ target: 'code' });
    } else if (canProceed(code, lookup)) {
      goStep(2, 'username');
    }
  };

  /** Whether the server accepted the school code: it is then remembered for the next time. */
  const acceptedCode = (status: string | null | undefined) =>
    status === 'OK' || status === 'PASSWORD_CHANGE_REQUIRED' || status === 'DEVICE_LIMIT_REACHED';

  const keepSchool = (schoolCode: string, login: ClassroomLoginResultFragment) => {
    if (found) {
      store.setSchoolName(found.name);
      store.setSchoolLogo(bffAssetUrl(found.logoUrl));
      return;
    }
    // Submitted before the lookup finished: fill the school in when it arrives, without waiting.
    void fetchSchool(client, schoolCode)
      .then((answer) => {
        if (!answer) return;
        useClassroom.getState().setSchoolName(answer.name ?? '');
        useClassroom.getState().setSchoolLogo(bffAssetUrl(answer.logoUrl));
        if (acceptedCode(login.status)) {
          rememberSchool(schoolCode, answer.name ?? '', answer.logoUrl ?? null);
        }
      })
      .catch(() => undefined);
  };

  const act = async (login: ClassroomLoginResultFragment, schoolCode: string, user: string) => {
    // The school is known from the lookup, or from the answer itself once signed in.
    const name = found?.name ?? login.viewer?.school?.name ?? '';
    const remember = () => rememberSchool(schoolCode, name, found?.logoUrl ?? null);
    switch (login.status) {
      case 'OK':
        remember();
        await openSession(client, login.sessionToken, () => navigate({ to: '/' }));
        return;
      case 'PASSWORD_CHANGE_REQUIRED':
        remember();
        store.setDraftUsername(user);
        store.setPending({
          ticket: login.passwordChangeTicket ?? '',
          fullName: login.pendingAccount?.fullName ?? '',
          kind: login.pendingAccount?.kind ?? null,
          slipPassword: password,
          username: user,
        });
        await navigate({ to: '/doi-mat-khau' });
        return;
      case 'DEVICE_LIMIT_REACHED':
        remember();
        store.setDraftUsername(user);
        store.setDeviceLimit(deviceLimitOf(login));
        await navigate({ to: '/thiet-bi' });
        return;
      default: {
        const shown = loginAlertOf(login.status, login.message, {
          code: schoolCode,
          webAddress: schoolWebAddress,
          returnTo: store.returnTo,
        });
        setAlert(shown);
        if (login.status === 'INVALID_CREDENTIALS') setFocus({ target: 'password' });
      }
    }
  };

  const forgetReason = () => {
    if (!reason) return;
    store.setSignedOut(null);
    // A return from the next screens must not show the previous user's reason.
    client.cache.modify({ id: 'ROOT_QUERY', fields: { signedOutReason: () => null } });
  };

  const send = async () => {
    if (sendingRef.current) return;
    const schoolCode = normalizeCode(code);
    const user = username.trim().toLowerCase();
    setTried({ code: true, account: true });
    setAlert(null);
    store.setNotice(null);
    if (schoolCode === '' || codeStateOf(schoolCode, lookup) === 'bad') {
      setLookup(keepFound(lookup));
      goStep(1, 'code');
      return;
    }
    if (user === '' || password === '') {
      setFocus({ target: user === '' ? 'username' : 'password' });
      return;
    }
    forgetReason();
    sendingRef.current = true;
    setSending(true);
    try {
      const device = await deviceInfo();
      const { data } = await client.mutate({
        mutation: ClassroomLoginDocument,
        variables: {
          input: {
            username: user,
            password,
            surface: 'CLASSROOM',
            client: 'APP',
            device: { platform: device.platform, label: device.label },
            schoolCode,
          },
        },
      });
      if (!data?.login) throw new EmptyResultError();
      keepSchool(schoolCode, data.login);
      await act(data.login, schoolCode, user);
    } catch (error) {
      setAlert(failureAlertOf(classifyError(error)));
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void send();
  };

  const notice = (() => {
    if (store.notice === 'deviceExpired') {
      return <Notice tone="warning" text={t('s15.deviceExpired', STUDENT)} />;
    }
    if (!reason || alert || sending) return null;
    return <Notice tone={signedOutKind(reason)} text={t(SIGNED_OUT_KEYS[reason], STUDENT)} />;
  })();

  const codeState = codeStateOf(code, lookup);
  const codeHint = codeHintKey(codeState, tried.code);

  return (
    <SignInPage
      school={step === 2 ? school : null}
      heroTitle={t('s15.heroTitle', STUDENT)}
      heroText={t('s15.heroText', STUDENT)}
    >
      {step === 1 ? (
        <form onSubmit={next} noValidate>
          <h1>{t('s15.schoolTitle', STUDENT)}</h1>
          <p>{t('s15.schoolSub', STUDENT)}</p>
          {recent.length > 0 && (
            <>
              <p id="recent-label">{t('s15.recent', STUDENT)}</p>
              <ul className="signin-recent" aria-labelledby="recent-label">
                {recent.map((recentSchool) => (
                  <li key={recentSchool.code}>
                    <button type="button" onClick={() => pickRecent(recentSchool)}>
                      <SchoolLogo url={bffAssetUrl(recentSchool.logoUrl)} />
                      <span>{recentSchool.name}</span>
                    </button>
                  </li>
                ))}
              </ul>
              <p>{t('s15.recentOr', STUDENT)}</p>
            </>
          )}
          <Field
            id="school-code"
            label={t('s15.code', STUDENT)}
            hint={codeHint && { ...codeHint, text: t(codeHint.text, STUDENT) }}
          >
            <input
              id="school-code"
              ref={refs.code}
              value={code}
              placeholder={t('s15.schoolCodePlaceholder', STUDENT)}
              autoCapitalize="none"
              autoComplete="off"
              spellCheck={false}
              aria-describedby="school-code-hint"
              aria-invalid={codeHint?.tone === 'error' || undefined}
              onChange={(event) => {
                setCode(event.target.value);
                setLookup(afterTyping);
              }}
              onBlur={() => setLookup(retryOnBlur)}
            />
          </Field>
          {found && (
            <div className="school-card">
              <SchoolLogo url={bffAssetUrl(found.logoUrl)} />
              <div>
                <p className="school-banner__name">{found.name}</p>
                <p>{t('s15.schoolConfirm', STUDENT)}</p>
              </div>
            </div>
          )}
          <button type="submit" disabled={!canProceed(code, lookup)}>
            {t('s15.next', STUDENT)}
          </button>
          {notice}
        </form>
      ) : (
        <form onSubmit={submit} noValidate>
          <h1>{t('s15.title', STUDENT)}</h1>
          <Field
            id="username"
            label={t('s15.username', STUDENT)}
            hint={
              tried.account && username.trim() === ''
                ? { tone: 'error', text: t('s15.usernameRequired', STUDENT) }
                : null
            }
          >
            <input
              id="username"
              ref={refs.username}
              value={username}
              autoComplete="username"
              autoCapitalize="none"
              spellCheck={false}
              disabled={sending}
              aria-describedby="username-hint"
              onChange={(event) => setUsername(event.target.value)}
            />
          </Field>
          <PasswordField
            id="password"
            label={t('s15.password', STUDENT)}
            hint={
              sending
                ? { tone: 'busy', text: t('s15.busyHint', STUDENT) }
                : tried.account && password === ''
                  ? { tone: 'error', text: t('s15.passwordRequired', STUDENT) }
                  : null
            }
            inputRef={refs.password}
            value={password}
            onChange={setPassword}
            disabled={sending}
            autoComplete="current-password"
          />
          <button type="submit" disabled={sending} aria-busy={sending}>
            {sending && <Spinner />}
            {sending ? t('s15.submitting', STUDENT) : t('s15.submit', STUDENT)}
          </button>
          <p>
            {t('s15.notSchool', { ...STUDENT, school: found?.name || normalizeCode(code) })}{' '}
            <button type="button" className="signin-link" onClick={() => goStep(1, 'code')}>
              {t('s15.changeSchool', STUDENT)}
            </button>
          </p>
          {notice}
          {alert && <AlertBox alert={alert} onRetry={() => void send()} />}
          <p className="signin-help">{t('s15.help', STUDENT)}</p>
        </form>
      )}
    </SignInPage>
  );
}
