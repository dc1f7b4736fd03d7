// The waiting room route: holds an entry in the class's waiting list (the one the device check got,
// or a new one), keeps it honest against the server, and on admission takes the seat.

import type { ApolloClient } from '@apollo/client';
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ClassroomJoinLobbyDocument } from '../generated/gql/graphql';
import { cardSession } from '../app/card-session';
import { useJoinLink } from '../app/join-link';
import { useLeaveLobbyOnExit, useLobbyGone } from '../app/lobby-guards';
import { useLobby, type LobbyTicket } from '../app/lobby-store';
import { useLeaveOnWindowClose } from '../app/window-close';
import { useSessionChannel } from '../app/realtime';
import { useRoomEntry, useRoomLevel } from '../app/room/class-header';
import {
  appEnter,
  followSeatStep,
  followStep,
  goHome,
  leaveWaiting,
  showNotice,
} from '../app/room/entrance';
import { roomInbox } from '../app/room/room-inbox';
import { createRoomNotices, waitingReads } from '../app/room/room-notices';
import type { NoticeClass } from '../app/room/room-store';
import type { Step } from '../app/room/steps';
import { reportSessionLost } from '../api/graphql';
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

function heldOf(ticket: LobbyTicket | undefined): Held | null {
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
  const ticket = useLobby((state) => state.lobbies[subjectId]);
  const held = useMemo(() => heldOf(ticket), [ticket]);
  const [asked, setAsked] = useState(0);
  const [error, setError] = useState(false);
  useEffect(() => {
    // A ticket being left is not asked for again.
    if (ticket) return;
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
      })
      .catch(() => live && setError(true));
    return () => {
      live = false;
    };
  }, [client, subjectId, asked, ticket]);
  const refresh = useCallback(() => {
    setError(false);
    useLobby.getState().drop(subjectId);
    setAsked((n) => n + 1);
  }, [subjectId]);
  return { held, refresh, error };
}

export function WaitingRoom({ viewer, subjectId }: { viewer: Viewer; subjectId: string }) {
  const { t } = useTranslation();
  const client = useApolloClient();
  const navigate = useNavigate();
  const { entry, header, names, refetch } = useRoomEntry(subjectId);
  const { level, ageBand } = useRoomLevel(subjectId);
  const [locked, setLocked] = useState<boolean | null>(null);
  // A place asked for again after the room was locked meanwhile: the locked form.
  const { held, refresh, error } = useLobbyEntry(client, subjectId, () => setLocked(true));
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

  const notice: NoticeClass = {
    sessionId: held?.sessionId ?? entry?.session?.id ?? '',
    subject: names.subjectName,
    className: names.className,
  };
  /**
   * Takes the seat with `ask` and its spaced retries; a last failure leaves the student waiting.
   * One seat request at a time: an admission during a lobbyClosed ask waits for it.
   */
  const seatWith = (ask: () => Promise<Step>) => {
    if (phase === 'admitted') return;
    setPhase('admitted');
    void takeSeat(ask, systemTimers, systemRandom, seat.current).then(async (step) => {
      if (!step) return;
      const waiting = await followSeatStep(step, { subjectId, go }, notice);
      if (waiting) setPhase('waiting');
    });
  };
  const admitted = () => seatWith(() => enter(subjectId, { lobbyIfNeeded: true }, names));
  // The entry closed without notice (a locked room, or locked and reopened): once per entry,
  // the seat is asked for without a new waiting entry.
  // While the admission notice cannot arrive (the channel was lost) the seat is asked for quietly,
  // one question at a time and without a new waiting entry, which would put the student at the
  // back of the list: an answer that is not a seat leaves the student waiting as they were.
  const quietAsk = useRef(false);
  const quietSeat = () => {
    if (quietAsk.current || phase === 'admitted') return;
    quietAsk.current = true;
    void enter(subjectId, { lobbyIfNeeded: false }, names)
      .then((step) => {
        const moves = step.kind === 'room' || step.kind === 'blocked' || step.kind === 'flash';
        if (moves) return followSeatStep(step, { subjectId, go }, notice);
      })
      .finally(() => (quietAsk.current = false));
  };
  const closedEntries = useRef(new Set<string>());
  const lobbyClosed = () => {
    if (!held || closedEntries.current.has(held.entryId)) return;
    closedEntries.current.add(held.entryId);
    seatWith(() => enter(subjectId, { lobbyIfNeeded: false }, names));
  };

  const notices = useMemo(
    () =>
      createRoomNotices({
        reads: waitingReads(() => refetchRef.current()),
        inbox: roomInbox,
        inClass: () => false,
        rejoining: () => false,
        linkScope: viewer.scopeSessionId ?? null,
        ended: () => handlers.current.ended(),
        switched: () => undefined,
        removed: () => undefined,
        sessionLost: () => reportSessionLost('SESSION_ENDED'),
        admitted: (entryId) => handlers.current.admitted(entryId),
        takeSeat: () => handlers.current.takeSeat(),
      }),
    [viewer.scopeSessionId],
  );
  useEffect(() => () => notices.dispose(), [notices]);
  const refetchRef = useRef(refetch);
  refetchRef.current = refetch;
  const current = {
    ended: () => {
      void showNotice(subjectId, { ...notice, kind: 'ended', endedAt: null }, go).then(() =>
        useLobby.getState().drop(subjectId),
      );
    },
    admitted: (entryId: string) => entryId === held?.entryId && admitted(),
    // While the channel is lost the admission notice cannot arrive: slower, never wrong.
    takeSeat: () => held && locked === null && quietSeat(),
  };
  const handlers = useRef(current);
  handlers.current = current;
  const onMessage = (message: RtMessage) => {
    if (message.type === 'room.lock.changed') setLocked(message.locked ?? null);
    else notices.onMessage(message);
  };
  // The class is watched also without a place (a locked room), to hear it unlock.
  const { offline } = useSessionChannel(held?.sessionId ?? entry?.session?.id ?? null, {
    onMessage,
    onResync: notices.onResync,
    onOfflinePoll: notices.onOfflinePoll,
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
    active: held !== null && locked === null && phase !== 'admitted',
    vars: { subjectId, sessionId: held?.sessionId ?? null, entryId: held?.entryId ?? null },
    onGone,
    onExpired: lobbyClosed,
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
      // The screen follows the stored place: it now waits on this one, not on the entry the
      // lock expired (or on none, when the waiting check saw the lock first).
      useLobby.getState().setLobby(subjectId, step.ticket);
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
      ageBand={ageBand}
      level={level}
      locked={locked === null ? undefined : { unlocked: !locked, onAskAgain: askAgain }}
      preview={<SelfTile stream={camera} name={viewer.fullName ?? ''} />}
      now={Date.now()}
    />
  );
}
