// One visit of the class, behind the in-class screen: the class's notices and polls, the media
// room's departures and the rejoin loop inside the 60 s window, and every way out (the student's
// own leave, the notice pages, a removal). The first way out wins.

import type { ApolloClient } from '@apollo/client';
import { useApolloClient } from '@apollo/client/react';
import type { LeaveReason } from '@veltra/classroom-kit/livekit';
import { rejoinLostAt, type RoomViewKind } from '@veltra/classroom-kit/room';
import { useNavigate } from '@tanstack/react-router';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { systemRandom, systemTimers } from '../../lib/timers';
import { reportSessionLost } from '../../api/graphql';
import { useSafetyPollMs, useSessionChannel } from '../realtime';
import { classReads, readClassSession, type SessionRead } from './class-reads';
import { appEnter, followStep, leaveClass, showNotice, type Go } from './entrance';
import { rejoin } from './loops';
import { clearRoomInbox, roomInbox } from './room-inbox';
import { createRoomNotices } from './room-notices';
import { useRoomStore, type NoticeClass, type RoomNotice } from './room-store';
import type { RoomBlock, RoomJoin } from './steps';

/** What the rest of the class screen hears from the visit's reads. */
export interface VisitHooks {
  /** Every class session that was read (the teacher's Focus switches live there). */
  onSession?: (session: NonNullable<SessionRead>) => void;
  /** The class's board may have changed: the board views read it again. */
  onBoardNews?: () => void;
}

export interface ClassVisit {
  /** The media connection; null while the seat is asked for again. */
  connection: RoomJoin['connection'] | null;
  /** The seat is asked for again, or the realtime channel is down. */
  reconnecting: boolean;
  /** When the realtime channel went offline, or null. */
  lostHint: number | null;
  onMediaLeave: (reason: LeaveReason, lostSince?: number) => void;
  leave: () => Promise<void>;
  /** Reads the class session now (its end, its switches). */
  readSession: () => void;
}

/** The moment the realtime channel went offline, while it is. */
function useLostHint(offline: boolean): number | null {
  const [since, setSince] = useState<number | null>(null);
  useEffect(() => setSince(offline ? Date.now() : null), [offline]);
  return since;
}

function useSafetyPoll(read: () => void): void {
  const pollMs = useSafetyPollMs(true);
  const latest = useRef(read);
  latest.current = read;
  useEffect(() => {
    if (pollMs <= 0) return;
    const timer = setInterval(() => {
      if (!document.hidden) latest.current();
    }, pollMs);
    return () => clearInterval(timer);
  }, [pollMs]);
}

export function useClassVisit(
  viewer: { scopeSessionId?: string | null },
  subjectId: string,
  join: RoomJoin,
  hooks: VisitHooks = {},
): ClassVisit {
  const { t } = useTranslation();
  const client: ApolloClient = useApolloClient();
  const navigate = useNavigate();
  const go: Go = useCallback((to, params) => navigate({ to, params, replace: true }), [navigate]);
  const { session } = join;
  const sessionId = session.id;
  const [lostAt, setLostAt] = useState<number | null>(null);
  const lost = useRef<number | null>(null);
  lost.current = lostAt;
  const view = useRef<RoomViewKind>('stage');
  const ending = useRef(false);
  const subject: NoticeClass = {
    sessionId,
    subject: session.subjectName ?? '',
    className: session.className ?? '',
  };
  const names = { subjectName: subject.subject, className: subject.className };

  const end = (notice: RoomNotice | null) => {
    if (ending.current) return;
    ending.current = true;
    if (notice) void showNotice(subjectId, notice, go);
    else void leaveClass(client, subjectId, sessionId, go);
  };
  /** A locked room or a removal: the blocked screen takes over, then the seat is dropped. */
  const block = (which: RoomBlock) => {
    if (ending.current) return;
    ending.current = true;
    void followStep({ kind: 'blocked', block: which }, { subjectId, go }).then(() =>
      useRoomStore.getState().setJoin(subjectId, null),
    );
  };
  const endedNotice = (read: SessionRead) =>
    end({ ...subject, kind: 'ended', endedAt: read?.endedAt ?? null });
  /** A class the server says is over ends the visit; anything else keeps the student in. */
  const latestHooks = useRef(hooks);
  latestHooks.current = hooks;
  const onSession = (read: SessionRead) => {
    if (read) latestHooks.current.onSession?.(read);
    if (read?.status === 'ENDED') endedNotice(read);
  };
  const onSessionRef = useRef(onSession);
  onSessionRef.current = onSession;
  const classRead = classReads(client, { sessionId, subjectId }, (read) =>
    onSessionRef.current(read),
  );
  const reads = {
    ...classRead,
    board: () => {
      latestHooks.current.onBoardNews?.();
      return classRead.board();
    },
  };
  const current = {
    ended: () => void readClassSession(client, sessionId).then(endedNotice),
    switched: (label: string | null) => end({ ...subject, kind: 'switched', deviceLabel: label }),
    removed: () => block('REMOVED'),
  };
  const handlers = useRef(current);
  handlers.current = current;

  const notices = useMemo(() => {
    clearRoomInbox();
    return createRoomNotices({
      reads,
      inbox: roomInbox,
      inClass: () => true,
      rejoining: () => lost.current !== null,
      linkScope: viewer.scopeSessionId ?? null,
      ended: () => handlers.current.ended(),
      switched: (label) => handlers.current.switched(label),
      removed: () => handlers.current.removed(),
      sessionLost: () => reportSessionLost('SESSION_ENDED'),
      admitted: () => undefined,
      takeSeat: () => undefined,
    });
    // One table per visit of this class; the reads and handlers it calls are kept current above.
  }, [sessionId]);
  useEffect(() => () => notices.dispose(), [notices]);

  const { offline } = useSessionChannel(sessionId, notices);
  const lostHint = useLostHint(offline);
  // The end notice may have gone out while the channel moved over from the waiting room, or be
  // lost with the socket: one read on entry, then the safety poll.
  useEffect(() => void reads.session(), []);
  useSafetyPoll(() => void reads.session());

  const onMediaLeave = (reason: LeaveReason, lostSince?: number) => {
    if (reason === 'client' || ending.current) return;
    if (reason === 'duplicate') return handlers.current.switched(null);
    if (reason === 'roomDeleted') {
      // A deleted media room is not proof that the class ended: only the class session says so.
      void readClassSession(client, sessionId).then((read) => {
        if (read?.status === 'ENDED') endedNotice(read);
        else setLostAt((at) => at ?? Date.now());
      });
      return;
    }
    setLostAt((at) => at ?? rejoinLostAt(reason, lostSince, Date.now()));
  };

  useEffect(() => {
    if (lostAt === null) return;
    const cancel = { cancelled: false };
    const ask = () => appEnter(client, t)(subjectId, { lobbyIfNeeded: false }, names);
    void rejoin(
      lostAt,
      {
        ask,
        timers: systemTimers,
        random: systemRandom,
        view: () => view.current,
        noticeShown: () => ending.current,
      },
      cancel,
    ).then((result) => {
      if (cancel.cancelled) return;
      switch (result.kind) {
        case 'joined':
          useRoomStore.getState().setJoin(subjectId, result.join);
          setLostAt(null);
          notices.payOwed();
          return;
        case 'blocked':
          return block(result.block);
        case 'ended':
          return handlers.current.ended();
        case 'lost':
          return end({ ...subject, kind: 'lost', lostAt });
        default:
          return;
      }
    });
    return () => void (cancel.cancelled = true);
    // The loop runs once per loss mark.
  }, [lostAt]);

  return {
    connection: lostAt === null ? join.connection : null,
    reconnecting: lostAt !== null || offline,
    lostHint,
    onMediaLeave,
    leave: () => Promise.resolve(end(null)),
    readSession: () => void reads.session(),
  };
}
