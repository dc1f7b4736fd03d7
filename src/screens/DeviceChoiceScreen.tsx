// The device limit: the account is open on as many machines as the school allows, so the user
// picks one of the others to sign out before this one gets in.

import { useApolloClient } from '@apollo/client/react';
import { Navigate, useNavigate } from '@tanstack/react-router';
import { useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { EmptyResultError } from '../api/graphql';
import { deviceLimitOf, openSession } from '../app/sign-in';
import { useClassroom, type DeviceLimitData, type LimitDevice } from '../app/store';
import {
  ClassroomResolveDeviceLimitDocument,
  type ClassroomLoginResultFragment,
} from '../generated/gql/graphql';
import { STUDENT } from '../i18n';
import { dangerAlert, type SignInAlert } from '../lib/signin/alerts';
import { deviceRows, type DeviceRow, type OtherDevice } from '../lib/signin/devices';
import { AlertBox, DeviceIcon, SignInPage, Spinner } from './SignInParts';

const FAILED = dangerAlert('s17.failedTitle', 's17.failedText');

function otherDeviceOf(device: LimitDevice): OtherDevice {
  return {
    id: device.id,
    label: device.label ?? '',
    platform: device.platform ?? '',
    lastSeenAt: device.lastSeenAt ?? '',
  };
}

export function DeviceChoiceScreen() {
  const limit = useClassroom((state) => state.deviceLimit);
  // Without a ticket there is nothing to choose.
  if (!limit) return <Navigate to="/dang-nhap" replace />;
  return <DeviceChoice limit={limit} />;
}

/** Each "list changed" is a new message, so screen readers announce it every time. */
interface Changed {
  count: number;
}

function DeviceChoice({ limit }: { limit: DeviceLimitData }) {
  const { t } = useTranslation();
  const client = useApolloClient();
  const navigate = useNavigate();
  const store = useClassroom();
  const [chosen, setChosen] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [pickHint, setPickHint] = useState(0);
  const [changed, setChanged] = useState<Changed | null>(null);
  const [alert, setAlert] = useState<SignInAlert | null>(null);
  const sendingRef = useRef(false);
  const firstChoice = useRef<HTMLInputElement>(null);
  const rows = deviceRows(limit.others.map(otherDeviceOf), Date.now());

  const act = async (answer: ClassroomLoginResultFragment) => {
    const next = answer.status === 'DEVICE_LIMIT_REACHED' ? deviceLimitOf(answer) : null;
    if (answer.status === 'OK') {
      await openSession(client, answer.sessionToken, () => navigate({ to: '/' }));
    } else if (next) {
      // Another device slipped in meanwhile: a new list and a new ticket.
      store.setDeviceLimit(next);
      setChosen(null);
      setChanged({ count: (changed?.count ?? 0) + 1 });
    } else if (answer.status === 'TICKET_EXPIRED') {
      store.setDeviceLimit(null);
      store.setNotice('deviceExpired');
      await navigate({ to: '/dang-nhap' });
    } else {
      setAlert(FAILED);
    }
  };

  const send = async (deviceId: string) => {
    sendingRef.current = true;
    setSending(true);
    try {
      const { data } = await client.mutate({
        mutation: ClassroomResolveDeviceLimitDocument,
        variables: { ticket: limit.ticket, deviceId },
      });
      if (!data?.resolveDeviceLimit) throw new EmptyResultError();
      await act(data.resolveDeviceLimit);
    } catch {
      // The choice stays, so pressing the button again retries it.
      setAlert(FAILED);
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (sendingRef.current) return;
    setAlert(null);
    setChanged(null);
    if (!chosen) {
      setPickHint(pickHint + 1);
      firstChoice.current?.focus();
      return;
    }
    void send(chosen);
  };

  const back = () => {
    store.setDeviceLimit(null);
    void navigate({ to: '/dang-nhap' });
  };

  return (
    <SignInPage
      school={store.schoolName ? { name: store.schoolName, logo: store.schoolLogo } : null}
      heroTitle={t('s17.heroTitle', { ...STUDENT, max: String(limit.maxDevices) })}
      heroText={t('s17.heroText', STUDENT)}
    >
      <form onSubmit={submit} noValidate>
        <h1>{t('s17.title', { ...STUDENT, count: String(rows.length) })}</h1>
        <p>{t('s17.sub', STUDENT)}</p>
        <fieldset className="device-list">
          <legend className="visually-hidden">{t('s17.sub', STUDENT)}</legend>
          <div className="device-row device-row--current" aria-disabled="true">
            <input type="radio" disabled aria-label={t('s17.currentTitle', STUDENT)} />
            <DeviceIcon kind="desktop" />
            <div>
              <p className="device-row__title">{t('s17.currentTitle', STUDENT)}</p>
              <p>{t('s17.currentText', STUDENT)}</p>
            </div>
          </div>
          {rows.map((row, index) => (
            <DeviceChoiceRow
              key={row.id}
              row={row}
              checked={chosen === row.id}
              busy={sending && chosen === row.id}
              disabled={sending}
              onChoose={() => setChosen(row.id)}
              inputRef={index === 0 ? firstChoice : undefined}
            />
          ))}
        </fieldset>
        <p
          key={pickHint}
          className={`signin-hint${pickHint > 0 ? ' signin-hint--error' : ''}`}
          role={pickHint > 0 ? 'alert' : undefined}
        >
          {pickHint > 0 ? t('s17.pick', STUDENT) : ''}
        </p>
        {changed && (
          <p key={changed.count} className="signin-notice signin-notice--warning" role="alert">
            {t('s17.listChanged', STUDENT)}
          </p>
        )}
        <button type="submit" disabled={sending} aria-busy={sending}>
          {sending && <Spinner />}
          {sending ? t('s17.submitting', STUDENT) : t('s17.submit', STUDENT)}
        </button>
        <button type="button" onClick={back} disabled={sending}>
          {t('s17.back', STUDENT)}
        </button>
        {alert && <AlertBox alert={alert} />}
        <p className="signin-help">{t('s17.help', STUDENT)}</p>
      </form>
    </SignInPage>
  );
}

function DeviceChoiceRow({
  row,
  checked,
  busy,
  disabled,
  onChoose,
  inputRef,
}: {
  row: DeviceRow;
  checked: boolean;
  busy: boolean;
  disabled: boolean;
  onChoose: () => void;
  inputRef?: React.Ref<HTMLInputElement>;
}) {
  const { t } = useTranslation();
  const detail = [t('s17.lastUsed', { ...STUDENT, when: row.lastUsed })];
  if (row.createdAt) detail.push(t('s17.created', { ...STUDENT, when: row.createdAt }));
  return (
    <label className="device-row">
      <input
        ref={inputRef}
        type="radio"
        name="device"
        value={row.id}
        checked={checked}
        disabled={disabled}
        onChange={onChoose}
      />
      <DeviceIcon kind={row.icon} />
      <div>
        <p className="device-row__title">{row.title}</p>
        <p>
          {busy ? (
            <>
              <Spinner />
              {t('s17.signingOut', STUDENT)}
            </>
          ) : (
            detail.join(' · ')
          )}
        </p>
      </div>
    </label>
  );
}
