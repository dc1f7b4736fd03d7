// The waiting room route: holds an entry in the class's waiting list (the one the device check got,
// or a new one), keeps it honest against the server, and on admission takes the seat.

import type { ApolloClient } from '@apollo/client';
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ClassroomJoinLobbyDocument } from '../generated/gql/graphql';
import { cardSession } from '../app/card-session';
import { useJoinLink } from '../app/join-link';
import { useLeaveLobbyOnExit, useLobbyGone } from '../app/lobby-guards';
import { useLobby } from '../app/lobby-store';
import { useLeaveOnWindowClose } from '../app/window-close';
import { useSessionChannel } from '../app/realtime';
import { useRoomEntry } from '../app/room/class-header';
import { appEnter, followStep, goHome, leaveWaiting } from '../app/room/entrance';
import { takeSeat } from '../app/room/loops';
import { useRoomStore } from '../app/room/room-store';
import type { WaitPhase } from '../app/room/waiting';
import type { Viewer } from '../app/session';
import { setLinkScope } from '../lib/shell';
import { systemRandom, systemTimers } from '../lib/timers';
import type { RtMessage } from '../lib/realtime/messages';
import { SelfTile, useCamera } from './room/SelfTile';
import { WaitingRoomView, type AskAgainResult } from './room/WaitingRoomView';

interface Held {
  entryId: string;
  sessionId: string | null;
  otherDevice: boolean;
}

function heldOf(subjectId: string): Held | null {
  const ticket = useLobby.getState().lobbies[subjectId];
  if (!ticket || ticket.left) return null;
  return {
    entryId: ticket.entryId,
    sessionId: ticket.sessionId,
    otherDevice: ticket.ticket?.entry.reason === 'OTHER_DEVICE',
  };
}

/** The entry the device check took, or a new one asked for here (a reload, a join link). */
function useLobbyEntry(client: ApolloClient, subjectId: string, onLocked: () => void) {
  const locked = useRef(onLocked);
  locked.current = onLocked;
  const [held, setHeld] = useState<Held | null>(() => heldOf(subjectId));
  const [asked, setAsked] = useState(0);
  const [error, setError] = useState(false);
  useEffect(() => {
    if (held) return;
    let live = true;
    const { sessionId } = cardSession.entryVars(subjectId);
    void client
      .mutate({ mutation: ClassroomJoinLobbyDocument, variables: { subjectId, sessionId } })
      .then(({ data }) => {
        const answer = data?.joinLobby;
        const entry = answer?.entry;
        if (live && answer?.state === 'ROOM_LOCKED') locked.current();
        if (!live || entry?.status !== 'WAITING' || !answer?.session) return;
        useLobby.getState().setLobby(subjectId, { entry, session: answer.session });
        setHeld(heldOf(subjectId));
      })
      .catch(() => live && setError(true));
    return () => {
      live = false;
    };
  }, [client, subjectId, asked, held]);
  const refresh = useCallback(() => {
    setError(false);
    useLobby.getState().drop(subjectId);
    setHeld(null);
    setAsked((n) => n + 1);
  }, [subjectId]);
  // A place the student asked for again from the locked form: the screen waits on that one, not
  // on the entry the lock expired (or on none, when the waiting check saw the lock first).
  const adopt = useCallback(() => setHeld(heldOf(subjectId)), [subjectId]);
  return { held, refresh, adopt, error };
}

export function WaitingRoom({ viewer, subjectId }: { viewer: Viewer; subjectId: string }) {
  const { t } = useTranslation();
  const client = useApolloClient();
  const navigate = useNavigate();
  const { entry, header, names, refetch } = useRoomEntry(subjectId);
  const [locked, setLocked] = useState<boolean | null>(null);
  // A place asked for again after the room was locked meanwhile: the locked form.
  const { held, refresh, adopt, error } = useLobbyEntry(client, subjectId, () => setLocked(true));
  const [phase, setPhase] = useState<WaitPhase>('waiting');
  const camOn = useRoomStore((state) => state.media.camOn);
  const camera = useCamera(camOn);
  const seat = useRef({ cancelled: false });
  useEffect(() => () => void (seat.current.cancelled = true), []);
  const go = useCallback(
    (to: string, params: Record<string, string>) => navigate({ to, params, replace: true }),
    [navigate],
  );
  const enter = appEnter(client, t);
  const leaveEntry = (entryId: string) => leaveWaiting(client, subjectId, entryId, () => undefined);
  const markLeft = useLeaveLobbyOnExit(subjectId, leaveEntry);
  useLeaveOnWindowClose(
    held?.entryId ?? null,
    () => ({ locked: false, focus: 'idle' }),
    leaveEntry,
  );

  const admitted = () => {
    if (phase === 'admitted') return;
    setPhase('admitted');
    const ask = () => enter(subjectId, { lobbyIfNeeded: false }, names);
    void takeSeat(ask, systemTimers, systemRandom, seat.current).then(async (step) => {
      if (!step) return;
      const left = await followStep(step, { subjectId, go });
      if (left) setPhase('waiting');
    });
  };
  const onMessage = (message: RtMessage) => {
    if (message.type === 'admitted' && message.entry_id === held?.entryId) admitted();
    else if (message.type === 'room.lock.changed') setLocked(message.locked ?? null);
    else if (message.type === 'host.changed' || message.type === 'session.changed') {
      void refetch();
    }
  };
  // The class is watched also without a place (a locked room), to hear it unlock.
  const { offline } = useSessionChannel(held?.sessionId ?? entry?.session?.id ?? null, {
    onMessage,
    onResync: () => void refetch(),
  });

  const onGone = () => {
    if (!viewer.scopeSessionId) {
      void goHome({ kind: 'info', title: t('s18.flash.forbidden') }, go);
      return;
    }
    // The link's one class can no longer be entered: the link session has nothing left to offer.
    useJoinLink.getState().clear();
    void setLinkScope(null).catch(() => undefined);
    void goHome(
      { kind: 'info', title: t('s117.joinInvalid'), text: t('s117.joinInvalidText') },
      go,
    );
  };
  useLobbyGone({
    client,
    active: held !== null && locked === null,
    vars: { subjectId, sessionId: held?.sessionId ?? null, entryId: held?.entryId ?? null },
    onGone,
    onExpired: refresh,
  });

  const onLeave = async () => {
    if (!held) return goHome(null, go);
    markLeft(held.entryId);
    await leaveWaiting(client, subjectId, held.entryId, go);
  };
  const askAgain = async (): Promise<AskAgainResult> => {
    const step = await enter(subjectId, { lobbyIfNeeded: true }, names);
    if (step.kind === 'blocked' && step.block === 'ROOM_LOCKED') return 'LOCKED';
    if (step.kind === 'lobby') {
      useLobby.getState().setLobby(subjectId, step.ticket);
      adopt();
      setLocked(null);
      return 'OTHER';
    }
    await followStep(step, { subjectId, go });
    return 'OTHER';
  };
  const session = entry?.session;
  const teacherPresent = entry?.teacherPresent === true;

  return (
    <WaitingRoomView
      header={header}
      phase={held ? phase : 'joining'}
      teacherPresent={teacherPresent}
      teacherAway={!teacherPresent && Boolean(session?.hostLostAt) && session?.status === 'OPEN'}
      otherDevice={held?.otherDevice ?? false}
      offline={offline}
      error={error}
      onRetry={refresh}
      onLeave={onLeave}
      ageBand={null}
      locked={locked === null ? undefined : { unlocked: !locked, onAskAgain: askAgain }}
      preview={<SelfTile stream={camera} name={viewer.fullName ?? ''} />}
      now={Date.now()}
    />
  );
}
