// The device check (S19): microphone, camera, speaker and network rows, the permission banner, the
// school's required-devices gate, the switch-device question, and the join button that goes on to
// the waiting room or straight into class.

import { useApolloClient, useQuery } from '@apollo/client/react';
import { ROOM_NS } from '@veltra/classroom-kit/i18n';
import {
  blockedDevices,
  createJoinGuard,
  deviceReport,
  deviceSettled,
  failedDevices,
  JOIN_ARM_MS,
  meterBars,
  micNeedsFix,
  permissionKeys,
  type CamStatus,
  type MicStatus,
} from '@veltra/classroom-kit/room';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ClassroomNetworkProbeDocument } from '../../generated/gql/graphql';
import { useJoinLink } from '../../app/join-link';
import { useRoomEntry } from '../../app/room/class-header';
import { announceJoin, newerTabClaimed, roomTabKey } from '../../app/other-tabs';
import { appEnter, followStep, ROOM_PATHS, showNotice } from '../../app/room/entrance';
import { useRoomStore } from '../../app/room/room-store';
import type { Step } from '../../app/room/steps';
import type { Viewer } from '../../app/session';
import { roomShell } from '../../lib/shell';
import { systemTimers } from '../../lib/timers';
import { SelfTile } from './SelfTile';
import { playTune, useDeviceCheck } from './use-device-check';
import { RoomTopBar } from './WaitingRoomView';
import './room-screens.css';
import './class-room.css';

type Tone = 'ok' | 'warn' | 'busy';

function Row(props: { label: string; tone: Tone; text: string; children?: React.ReactNode }) {
  return (
    <li className={`check-row check-row--${props.tone}`} data-row={props.label}>
      <span className="check-row__label">{props.label}</span>
      <div className="check-row__body">
        <p className="check-row__text">{props.text}</p>
        {props.children}
      </div>
    </li>
  );
}

function Meter({ level }: { level: number }) {
  const lit = meterBars(level);
  return (
    <span className="check-meter" aria-hidden="true" data-lit={lit}>
      {[0, 1, 2, 3, 4].map((bar) => (
        <i key={bar} className={bar < lit ? 'on' : undefined} />
      ))}
    </span>
  );
}

const MIC_TEXT: Record<MicStatus, string> = {
  checking: 'micChecking',
  ok: 'micOk',
  silent: 'micErr',
  pending: 'micPending',
  blocked: 'micBlocked',
  none: 'micNone',
  busy: 'micBusy',
};
const CAM_TEXT: Record<CamStatus, string> = {
  opening: 'camOpening',
  ok: 'camOk',
  off: 'off',
  pending: 'camPending',
  blocked: 'camBlocked',
  none: 'camNone',
  busy: 'camBusy',
};

function toneOf(status: MicStatus | CamStatus): Tone {
  if (status === 'ok') return 'ok';
  return status === 'checking' || status === 'opening' ? 'busy' : 'warn';
}

type Speaker = 'idle' | 'asking' | 'ok' | 'no' | 'blocked';

function SpeakerRow() {
  const { t } = useTranslation(ROOM_NS);
  const [speaker, setSpeaker] = useState<Speaker>('idle');
  const play = () => void playTune().then((played) => setSpeaker(played ? 'asking' : 'blocked'));
  // The tune plays once by itself; a browser that wants a tap first gets the "play again" button.
  useEffect(play, []);
  const text = {
    idle: 'spkPreparing',
    asking: 'spkAsk',
    ok: 'okPill',
    no: 'spkErr',
    blocked: 'spkBlocked',
  }[speaker];
  return (
    <Row
      label={t('spk')}
      tone={speaker === 'ok' ? 'ok' : speaker === 'no' ? 'warn' : 'busy'}
      text={t(text)}
    >
      {speaker === 'asking' ? (
        <div className="check-row__actions">
          <button type="button" className="room-button" onClick={() => setSpeaker('ok')}>
            {t('spkYes')}
          </button>
          <button
            type="button"
            className="room-button room-button--plain"
            onClick={() => setSpeaker('no')}
          >
            {t('spkNo')}
          </button>
        </div>
      ) : (
        speaker !== 'ok' && (
          <button type="button" className="room-button room-button--plain" onClick={play}>
            {t('playAgain')}
          </button>
        )
      )}
    </Row>
  );
}

function NetworkRow() {
  const { t } = useTranslation(ROOM_NS);
  const { data, error } = useQuery(ClassroomNetworkProbeDocument, { fetchPolicy: 'network-only' });
  const tone: Tone = data ? 'ok' : error ? 'warn' : 'busy';
  return (
    <Row
      label={t('net')}
      tone={tone}
      text={t(data ? 'netOkMsg' : error ? 'netFail' : 'netChecking')}
    />
  );
}

type Problem =
  { kind: 'error'; failure: 'network' | 'server' } | { kind: 'ask'; deviceLabel: string };

export function DeviceCheckScreen({ viewer, subjectId }: { viewer: Viewer; subjectId: string }) {
  const { t } = useTranslation(ROOM_NS);
  const { t: appT } = useTranslation();
  const client = useApolloClient();
  const navigate = useNavigate();
  const { entry, header, names } = useRoomEntry(subjectId);
  const devices = useDeviceCheck();
  const [busy, setBusy] = useState(false);
  const [armed, setArmed] = useState(false);
  const [problem, setProblem] = useState<Problem | null>(null);
  const [gate, setGate] = useState(false);
  const guard = useMemo(() => createJoinGuard(systemTimers), []);
  const enter = appEnter(client, appT);
  const settled = deviceSettled(devices.mic, devices.micOpened, devices.cam);

  useEffect(() => {
    if (useJoinLink.getState().takeAutoLobby(subjectId)) {
      void navigate({ to: ROOM_PATHS.waiting, params: { subjectId }, replace: true });
    }
  }, [subjectId, navigate]);
  useEffect(() => {
    if (!settled) return;
    const timer = setTimeout(() => setArmed(true), JOIN_ARM_MS);
    return () => clearTimeout(timer);
  }, [settled]);

  const report = deviceReport(devices.mic, devices.cam);
  const failed = failedDevices(report);
  const gated = gate || (entry?.requireWorkingDevices === true && failed !== null);
  const blocked = blockedDevices(devices.mic, devices.cam);
  const perm = blocked && permissionKeys(blocked, roomShell());

  const noticeOf = () => ({
    sessionId: entry?.session?.id ?? '',
    subject: names.subjectName,
    className: names.className,
  });
  const join = (switchDevice: boolean) => {
    if (busy || !armed) return;
    setBusy(true);
    setProblem(null);
    useRoomStore.getState().setMedia({
      micOn: false,
      camOn: devices.cam === 'ok',
      ...(devices.micDeviceId ? { micDeviceId: devices.micDeviceId } : {}),
    });
    const go = (to: string, params: Record<string, string>) =>
      navigate({ to, params, replace: true });
    void guard.run(
      async (live) => {
        // The other tabs hear first: the server pushes the older one out as soon as this enters.
        const claim = announceJoin(roomTabKey(subjectId), Date.now());
        let step: Step = await enter(
          subjectId,
          { lobbyIfNeeded: true, switchDevice, deviceCheck: report },
          names,
        );
        if (!live()) return;
        if (step.kind === 'ask' && viewer.scopeSessionId) {
          // A link session never asks: a newer tab of this browser wins, else this device does.
          if (newerTabClaimed(roomTabKey(subjectId), claim)) {
            await showNotice(subjectId, { ...noticeOf(), kind: 'switched', deviceLabel: null }, go);
            return;
          }
          step = await enter(
            subjectId,
            { lobbyIfNeeded: true, switchDevice: true, deviceCheck: report },
            names,
          );
          if (!live()) return;
        }
        const left = await followStep(step, { subjectId, go });
        setBusy(false);
        if (left?.kind === 'error' || left?.kind === 'ask') setProblem(left);
        if (left?.kind === 'deviceRequired') setGate(true);
        if (left?.kind === 'lobbyNeeded') setProblem({ kind: 'error', failure: 'server' });
      },
      () => {
        setBusy(false);
        setProblem({ kind: 'error', failure: 'network' });
      },
    );
  };

  return (
    <main className="room-screen device-check" data-check={armed ? 'ready' : 'checking'}>
      <RoomTopBar header={header} signal={3} />
      <div className="room-screen__body">
        <section className="room-preview">
          <SelfTile stream={devices.camStream} name={viewer.fullName ?? ''} />
        </section>
        <section className="room-message check-panel">
          <h1>{t('checkTitle')}</h1>
          {perm && (
            <div className="room-banner room-banner--warning" role="alert">
              <strong>{t(perm.title)}</strong> {t(perm.text)}
              <button type="button" className="room-button" onClick={devices.recheck}>
                {t('retry')}
              </button>
            </div>
          )}
          <ul className="check-rows">
            <Row label={t('mic')} tone={toneOf(devices.mic)} text={t(MIC_TEXT[devices.mic])}>
              {devices.micOpened && <Meter level={devices.level} />}
              {devices.micName && (
                <p className="check-row__hint">{t('micUsing', { name: devices.micName })}</p>
              )}
              <MicActions devices={devices} />
            </Row>
            <Row label={t('cam')} tone={toneOf(devices.cam)} text={t(CAM_TEXT[devices.cam])} />
            <SpeakerRow />
            <NetworkRow />
          </ul>
          {gated && failed ? (
            <GateCard which={failed} onRecheck={() => (setGate(false), devices.recheck())} />
          ) : (
            <>
              <p className="check-note">{t(micNeedsFix(devices.mic) ? 'noteHsMic' : 'noteHs')}</p>
              <button
                type="button"
                className="room-button room-button--primary"
                aria-busy={busy}
                disabled={!armed}
                onClick={() => join(false)}
              >
                {busy ? t('goingLobby') : t('goLobby')}
              </button>
            </>
          )}
          {problem?.kind === 'error' && (
            <EntryError failure={problem.failure} onRetry={() => join(false)} />
          )}
        </section>
      </div>
      {problem?.kind === 'ask' && (
        <SwitchQuestion
          deviceLabel={problem.deviceLabel}
          busy={busy}
          onSwitch={() => join(true)}
          onStay={() => void navigate({ to: '/', replace: true })}
        />
      )}
    </main>
  );
}

/** "Chọn mic khác" (for a busy or silent microphone) with the machine's list, and "Thử lại". */
function MicActions({ devices }: { devices: ReturnType<typeof useDeviceCheck> }) {
  const { t } = useTranslation(ROOM_NS);
  const [picking, setPicking] = useState(false);
  if (!micNeedsFix(devices.mic)) return null;
  const canPick = devices.mic === 'busy' || devices.mic === 'silent';
  const current = devices.micDeviceId || devices.mics[0]?.deviceId;
  return (
    <>
      <div className="check-row__actions">
        {canPick && (
          <button
            type="button"
            className="room-button room-button--plain"
            aria-expanded={picking}
            onClick={() => setPicking(!picking)}
          >
            {t('chooseMic')}
          </button>
        )}
        <button type="button" className="room-button room-button--plain" onClick={devices.recheck}>
          {t('retry')}
        </button>
      </div>
      {canPick && picking && (
        <div className="check-picker" role="group" aria-label={t('micPick')}>
          <p className="check-picker__title">{t('micPick')}</p>
          <ul>
            {devices.mics.map((mic, index) => (
              <li key={mic.deviceId}>
                <button
                  type="button"
                  className="room-button room-button--plain"
                  aria-current={mic.deviceId === current}
                  onClick={() => {
                    setPicking(false);
                    devices.chooseMic(mic.deviceId);
                  }}
                >
                  {mic.label || t('micUnnamed', { n: index + 1 })}
                  {mic.deviceId === current && <small> · {t('micCurrent')}</small>}
                </button>
              </li>
            ))}
          </ul>
          {devices.mics.length < 2 && <p className="check-row__hint">{t('micOnlyOne')}</p>}
        </div>
      )}
    </>
  );
}

function GateCard({ which, onRecheck }: { which: 'mic' | 'cam' | 'both'; onRecheck: () => void }) {
  const { t } = useTranslation(ROOM_NS);
  const suffix = { mic: 'Mic', cam: 'Cam', both: 'Both' }[which];
  return (
    <div className="room-banner room-banner--danger" role="alert">
      <strong>{t(`gate${suffix}`)}</strong> {t(`gateText${suffix}`)}
      <button type="button" className="room-button" onClick={onRecheck}>
        {t('gateRecheck')}
      </button>
    </div>
  );
}

function EntryError({ failure, onRetry }: { failure: 'network' | 'server'; onRetry: () => void }) {
  const { t } = useTranslation(ROOM_NS);
  return (
    <div className="room-banner room-banner--danger" role="alert">
      <strong>{t('roomErrTitle')}</strong>{' '}
      {t(failure === 'network' ? 'roomErrText' : 'roomErrTextServer')}
      <button type="button" className="room-button" onClick={onRetry}>
        {t('retry')}
      </button>
    </div>
  );
}

function SwitchQuestion(props: {
  deviceLabel: string;
  busy: boolean;
  onSwitch: () => void;
  onStay: () => void;
}) {
  const { t } = useTranslation(ROOM_NS);
  return (
    <div className="room-dialog" role="alertdialog" aria-labelledby="switch-q">
      <h3 id="switch-q">{t('switchHs', { device: props.deviceLabel })}</h3>
      <p>{t('switchText')}</p>
      <div className="room-dialog__actions">
        <button type="button" className="room-button room-button--primary" onClick={props.onSwitch}>
          {props.busy ? t('switching') : t('switchGo')}
        </button>
        <button type="button" className="room-button" onClick={props.onStay}>
          {t('switchStay')}
        </button>
      </div>
    </div>
  );
}
