// The notice pages that end a visit (ended, switched, lost, removed) and the blocked screen of an
// entry the server refused (a locked room, a removal). The page's facts come from the room store;
// a reload, which has none, goes home.

import { useApolloClient, useQuery } from '@apollo/client/react';
import { ClassroomSessionActivitiesDocument } from '../generated/gql/graphql';
import { useNavigate } from '@tanstack/react-router';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLobby } from '../app/lobby-store';
import { otherTabJoined, roomTabKey } from '../app/other-tabs';
import { useSessionChannel } from '../app/realtime';
import { reportSessionLost } from '../api/graphql';
import { readClassSession, type SessionRead } from '../app/room/class-reads';
import { useRoomEntry, useRoomLevel } from '../app/room/class-header';
import type { RoomBlock, Step } from '../app/room/steps';
import { appEnter, followStep, goHome, ROOM_PATHS, type Go } from '../app/room/entrance';
import { comeBack, type RejoinResult } from '../app/room/loops';
import { useRoomStore, type RoomNotice as Notice } from '../app/room/room-store';
import type { Viewer } from '../app/session';
import { instantOf, schoolClock } from '../lib/school-time';
import { systemRandom, systemTimers } from '../lib/timers';
import { NoticeView } from './room/NoticeView';
import { WaitingRoomView, type AskAgainResult } from './room/WaitingRoomView';

function online(): Promise<void> {
  if (navigator.onLine) return Promise.resolve();
  return new Promise((resolve) =>
    window.addEventListener('online', () => resolve(), { once: true }),
  );
}

/** Asking to be let in again, from a notice page or the blocked screen. */
function useRejoin(subjectId: string, names: { subjectName: string; className: string }) {
  const { t } = useTranslation();
  const client = useApolloClient();
  const navigate = useNavigate();
  const [rejoining, setRejoining] = useState(false);
  const go: Go = useCallback((to, params) => navigate({ to, params, replace: true }), [navigate]);
  const enter = appEnter(client, t);
  const ask = useCallback(
    () => enter(subjectId, { lobbyIfNeeded: true }, names),
    [enter, subjectId, names],
  );
  /** The question of a student who had a seat: back into class, never a new waiting entry. */
  const seatAsk = useCallback(
    () => enter(subjectId, { lobbyIfNeeded: false }, names),
    [enter, subjectId, names],
  );
  /** Asks once; `onStep` sees the answer before the student is moved by it. */
  const rejoin = (onStep?: (step: Step) => void) => {
    if (rejoining) return;
    setRejoining(true);
    void ask()
      .then((step) => {
        onStep?.(step);
        return followStep(step, { subjectId, go });
      })
      .finally(() => setRejoining(false));
  };
  return { rejoin, rejoining, ask, seatAsk, go };
}

/** The student's stars of the lesson just left, read once more over the network. */
function useStarsToday(sessionId: string | null) {
  const { data } = useQuery(ClassroomSessionActivitiesDocument, {
    variables: { id: sessionId ?? '' },
    fetchPolicy: 'network-only',
    skip: !sessionId,
  });
  const count = data?.classSession?.activities?.stars?.myCount;
  return typeof count === 'number' ? { count } : null;
}

export function RoomNoticePage({ viewer, subjectId }: { viewer: Viewer; subjectId: string }) {
  const notice = useRoomStore((state) => state.notices[subjectId]);
  const navigate = useNavigate();
  useEffect(() => {
    if (!notice) void navigate({ to: '/', replace: true });
  }, [notice, navigate]);
  return notice ? <NoticePage viewer={viewer} subjectId={subjectId} notice={notice} /> : null;
}

function NoticePage({
  viewer,
  subjectId,
  notice,
}: {
  viewer: Viewer;
  subjectId: string;
  notice: Notice;
}) {
  const names = useMemo(
    () => ({ subjectName: notice.subject, className: notice.className }),
    [notice.subject, notice.className],
  );
  const { seatAsk, go } = useRejoin(subjectId, names);
  const { level, ageBand } = useRoomLevel(subjectId);
  const stars = useStarsToday(notice.kind === 'ended' ? notice.sessionId : null);
  // After a network loss the "lost" page comes back by itself as soon as the network and the
  // server let it: straight into class, without the device check or the waiting room.
  const lostAt = notice.kind === 'lost' ? notice.lostAt : null;
  const cameBack = useCallback(
    (result: RejoinResult) => {
      if (result.kind === 'joined') {
        void followStep({ kind: 'room', join: result.join }, { subjectId, go });
      } else if (result.kind === 'blocked') {
        void followStep({ kind: 'blocked', block: result.block }, { subjectId, go });
      } else if (result.kind === 'ended') {
        useRoomStore.getState().setNotice(subjectId, { ...notice, kind: 'ended', endedAt: null });
      }
    },
    [subjectId, go, notice],
  );
  useEffect(() => {
    if (lostAt === null) return;
    const loop = { cancelled: false };
    const deps = { ask: seatAsk, timers: systemTimers, random: systemRandom, online };
    void comeBack(deps, loop).then((result) => !loop.cancelled && cameBack(result));
    return () => void (loop.cancelled = true);
  }, [lostAt, seatAsk, cameBack]);
  /** "Vào lớp" asks once; anything but a seat goes through the device check again. */
  const [asking, setAsking] = useState(false);
  const rejoinLost = () => {
    if (asking) return;
    setAsking(true);
    void seatAsk().then(async (step) => {
      if (step.kind === 'room') await followStep(step, { subjectId, go });
      else await go(ROOM_PATHS.check, { subjectId });
      useRoomStore.getState().setNotice(subjectId, null);
    });
  };

  const common = {
    subject: notice.subject,
    className: notice.className,
    onHome: () => {
      useRoomStore.getState().setNotice(subjectId, null);
      void goHome(null, go);
    },
    noHome: Boolean(viewer.scopeSessionId),
    ageBand,
    level,
  };
  switch (notice.kind) {
    case 'ended': {
      const at = instantOf(notice.endedAt) ?? Date.now();
      return (
        <NoticeView
          {...common}
          kind="ended"
          stars={stars ?? undefined}
          endTime={schoolClock(at)}
          nextKnownNone={false}
          lostOffline={false}
        />
      );
    }
    case 'switched':
      return (
        <NoticeView
          {...common}
          kind="switched"
          deviceLabel={notice.deviceLabel}
          otherTab={otherTabJoined(roomTabKey(subjectId), Date.now())}
        />
      );
    case 'lost':
      return <NoticeView {...common} kind="lost" onRejoin={rejoinLost} rejoining={asking} />;
  }
}

/** How often a locked room is looked at while the student waits for it to open. */
export const LOCK_POLL_MS = 4000;

/**
 * The class as the blocked screen follows it: the lock (from the class session: the entry state
 * does not tell an outsider), the readmission, and the end of the class.
 */
function useBlockedClass(sessionId: string | null, block: RoomBlock | undefined) {
  const client = useApolloClient();
  const [session, setSession] = useState<SessionRead>(null);
  const read = useCallback(() => {
    if (!sessionId) return;
    void readClassSession(client, sessionId).then((next) => next && setSession(next));
  }, [client, sessionId]);
  useEffect(() => {
    read();
    if (block !== 'ROOM_LOCKED') return;
    const timer = setInterval(() => !document.hidden && read(), LOCK_POLL_MS);
    return () => clearInterval(timer);
  }, [read, block]);
  return { session, read };
}

/** A refused entry: the locked room's form, or the removed page. */
export function BlockedScreen({ viewer, subjectId }: { viewer: Viewer; subjectId: string }) {
  const block = useLobby((state) => state.blocks[subjectId]);
  const { entry, header, names } = useRoomEntry(subjectId);
  const { level } = useRoomLevel(subjectId);
  const { rejoin, rejoining, ask, go } = useRejoin(subjectId, names);
  const [expired, setExpired] = useState(false);
  const [readmittedNotice, setReadmittedNotice] = useState(false);
  const navigate = useNavigate();
  useEffect(() => {
    if (!block) void navigate({ to: '/', replace: true });
  }, [block, navigate]);
  const sessionId = entry?.session?.id ?? null;
  const { session, read } = useBlockedClass(sessionId, block);
  const home = useCallback(() => {
    void goHome(null, go).then(() => useLobby.getState().setBlock(subjectId, null));
  }, [go, subjectId]);
  const ended = session?.status === 'ENDED';
  useEffect(() => {
    if (ended) home();
  }, [ended, home]);
  const { offline } = useSessionChannel(sessionId, {
    onMessage: (message) => {
      if (message.type === 'session.ended' && viewer.scopeSessionId === message.session_id) {
        const reason = (message.reason ?? '').toUpperCase();
        if (reason === 'TEACHER' || reason === 'TEACHER_ENDED') {
          return reportSessionLost('SESSION_ENDED');
        }
      }
      if (message.type === 'participant.readmitted') setReadmittedNotice(true);
      if (message.type === 'participant.removed') setReadmittedNotice(false);
      if (BLOCK_READS.has(message.type)) read();
    },
    onResync: read,
  });
  const roomLocked = session?.roomLocked;
  const unlocked = roomLocked === false ? true : roomLocked === true ? false : null;
  if (block === 'REMOVED') {
    const readmitted = readmittedNotice || session?.myRemoval?.readmitted === true;
    return (
      <NoticeView
        kind="removed"
        subject={header.subject}
        className={header.className}
        onHome={home}
        noHome={Boolean(viewer.scopeSessionId)}
        ageBand={null}
        level={level}
        removed={{ readmitted, offline, expired }}
        onRejoin={() =>
          rejoin((step) => {
            const stillRemoved = step.kind === 'blocked' && step.block === 'REMOVED';
            if (stillRemoved || step.kind === 'error') setExpired(true);
          })
        }
        rejoining={rejoining}
      />
    );
  }
  const askAgain = async (): Promise<AskAgainResult> => {
    const step = await ask();
    if (step.kind === 'blocked' && step.block === 'ROOM_LOCKED') return 'LOCKED';
    await followStep(step, { subjectId, go });
    return 'OTHER';
  };
  return (
    <WaitingRoomView
      header={header}
      phase="waiting"
      teacherPresent={entry?.teacherPresent === true}
      teacherAway={false}
      otherDevice={false}
      offline={offline}
      error={false}
      onRetry={() => undefined}
      onLeave={() => Promise.resolve(home())}
      ageBand={null}
      level={level}
      locked={{ unlocked, onAskAgain: askAgain }}
      preview={null}
      now={Date.now()}
    />
  );
}

/** Notices after which the blocked screen reads the class again. */
const BLOCK_READS = new Set<string>([
  'participant.readmitted',
  'participant.removed',
  'session.ended',
  'room.lock.changed',
]);
