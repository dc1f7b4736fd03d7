// The in-class route: the seat the room store holds for the subject, its media room, the class
// frame with its board views, and Focus. The visit itself (notices, polls, rejoins, the ways out)
// is `useClassVisit`.

import { ROOM_NS } from '@veltra/classroom-kit/i18n';
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ClassroomLeaveSessionDocument,
  type ClassSessionFieldsFragment,
} from '../generated/gql/graphql';
import { focusToastOf, useRoomFocus } from '../app/room-focus';
import { reportSessionLost } from '../api/graphql';
import { probeRt, useRtOnline, useSafetyPollMs } from '../app/realtime';
import { useRoomBoards, type RoomBoards, type RoomToast } from '../app/room/room-boards';
import { headerOf, teacherCallOf } from '../app/room/class-header';
import { useClassMedia } from '../app/room/class-media';
import { useClassVisit } from '../app/room/class-visit';
import { ROOM_PATHS } from '../app/room/entrance';
import { useRoomInbox } from '../app/room/room-inbox';
import { useRoomStore } from '../app/room/room-store';
import type { RoomJoin } from '../app/room/steps';
import type { Viewer } from '../app/session';
import { useLeaveOnWindowClose } from '../app/window-close';
import { FocusPill } from '../components/focus/FocusPill';
import type { FocusView } from '../lib/focus/controller';
import { BoardView, SavePill } from './room/BoardViews';
import { InClassView, type MediaBand } from './room/InClassView';
import { SelfTile, useCamera } from './room/SelfTile';

const SHORT_TOAST_MS = 3200;
const LONG_TOAST_MS = 6000;

type FocusSwitches = Pick<ClassSessionFieldsFragment, 'focusOn' | 'captureBlock'>;

function focusSettingsOf(session: FocusSwitches) {
  return { focusOn: session.focusOn ?? false, captureBlock: session.captureBlock ?? false };
}

/** The toasts of the Focus changes the teacher makes, through the room's one toast. */
function useFocusToasts(view: FocusView, show: (toast: RoomToast) => void): void {
  const last = useRef(view.focus);
  useEffect(() => {
    const key = focusToastOf(last.current, view.focus);
    last.current = view.focus;
    if (key) show({ key, long: true });
  }, [view.focus, show]);
}

/** One room toast at a time: a new one replaces the shown one. Texts the table lacks are not shown. */
function useRoomToast(): [string | null, (toast: RoomToast) => void] {
  const { t, i18n } = useTranslation(ROOM_NS);
  const [shown, setShown] = useState<{ text: string; ms: number; n: number } | null>(null);
  useEffect(() => {
    if (!shown) return;
    const timer = setTimeout(() => setShown(null), shown.ms);
    return () => clearTimeout(timer);
  }, [shown]);
  const show = useCallback(
    (toast: RoomToast) => {
      if (!i18n.exists(toast.key, { ns: ROOM_NS })) return;
      const ms = toast.ms ?? (toast.long ? LONG_TOAST_MS : SHORT_TOAST_MS);
      setShown((last) => ({ text: t(toast.key, toast.vars), ms, n: (last?.n ?? 0) + 1 }));
    },
    [t, i18n],
  );
  return [shown?.text ?? null, show];
}

/** What the leave dialog says of the own work: nothing while it is empty. */
function workNoteOf(boards: RoomBoards): 'saved' | 'local' | null {
  if (!boards.hasWork || !boards.work) return null;
  const { status, pending } = boards.work.sync.getState();
  return pending > 0 && status !== 'online' ? 'local' : 'saved';
}

/** Shows `text` for a short while each time it appears. */
function useWelcomeToast(text: string | null): string | null {
  const [shown, setShown] = useState<string | null>(null);
  useEffect(() => {
    if (!text) return;
    setShown(text);
    const timer = setTimeout(() => setShown(null), SHORT_TOAST_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return shown;
}

export function ClassRoom({ viewer, subjectId }: { viewer: Viewer; subjectId: string }) {
  const join = useRoomStore((state) => state.joins[subjectId]);
  const navigate = useNavigate();
  useEffect(() => {
    // A reload (or an address typed by hand) goes back through the device check.
    if (!join) void navigate({ to: ROOM_PATHS.check, params: { subjectId }, replace: true });
  }, [join, navigate, subjectId]);
  return join ? <InClass viewer={viewer} subjectId={subjectId} join={join} /> : null;
}

function InClass({
  viewer,
  subjectId,
  join,
}: {
  viewer: Viewer;
  subjectId: string;
  join: RoomJoin;
}) {
  const { t } = useTranslation(ROOM_NS);
  const client = useApolloClient();
  const media = useRoomStore((state) => state.media);
  const setMedia = useRoomStore((state) => state.setMedia);
  const { session } = join;
  const [focusSettings, setFocusSettings] = useState(() => ({
    ...focusSettingsOf(session),
    reads: 0,
  }));
  const rtOnline = useRtOnline();
  const focusView = useRoomFocus({
    sessionId: session.id,
    ...focusSettings,
    wsOnline: rtOnline,
  });
  const boardsRef = useRef<RoomBoards | null>(null);
  const visit = useClassVisit(viewer, subjectId, join, {
    onSession: (read) =>
      setFocusSettings((last) => ({ ...focusSettingsOf(read), reads: last.reads + 1 })),
    onBoardNews: () => boardsRef.current?.rereadBoard(),
  });
  // After a resync the board views report the view they show once more.
  const resyncs = useRoomInbox((inbox) => inbox.resyncs);
  useEffect(() => {
    if (resyncs > 0) boardsRef.current?.reportAgain();
  }, [resyncs]);
  const pollMs = useSafetyPollMs(true);

  // Closing the window gives the seat back, except while the focus lock holds it.
  useLeaveOnWindowClose(
    session.id,
    () => focusView,
    (sessionId) =>
      client.mutate({ mutation: ClassroomLeaveSessionDocument, variables: { sessionId } }),
  );

  const state = useClassMedia(visit.connection, media, visit.onMediaLeave, visit.lostHint);

  const [roomToast, showToast] = useRoomToast();
  const boards = useRoomBoards({
    client,
    sessionId: session.id,
    viewerId: viewer.id,
    teacherCall: teacherCallOf(session.teacher),
    pollMs,
    reachable: rtOnline,
    mediaFlaky: state.state === 'reconnecting' || visit.reconnecting,
    focusOn: focusSettings.focusOn,
    toast: showToast,
    onExpired: () => reportSessionLost('EXPIRED'),
    onBoardClosed: visit.readSession,
    onSyncLost: probeRt,
  });
  boardsRef.current = boards;
  const camera = useCamera(media.camOn);
  const teacherId = session.teacher?.id;
  const teacher = state.remotes.find((remote) => remote.identity === teacherId) ?? null;
  const connected = state.state === 'connected';
  const welcome = useWelcomeToast(
    connected ? t('welcome', { name: viewer.givenName ?? viewer.fullName }) : null,
  );
  useFocusToasts(focusView, showToast);
  /** While Focus holds the class, the student stays; the toast says how to ask to leave. */
  const leave = () => {
    if (focusView.focus !== 'on' && focusView.focus !== 'locking') return visit.leave();
    showToast({ key: 'focus.leaveBlocked', long: true });
    return Promise.resolve();
  };
  const band: MediaBand =
    state.state === 'failed'
      ? 'down'
      : state.state === 'reconnecting' || visit.reconnecting
        ? 'flaky'
        : null;
  const quality = state.quality;

  return (
    <InClassView
      header={headerOf(session)}
      signal={!connected ? 'busy' : quality === null || quality >= 2 ? 3 : 1}
      teacher={teacher}
      teacherName={teacher?.name ?? teacherCallOf(session.teacher)}
      classmates={state.remotes.filter((remote) => remote !== teacher)}
      self={<SelfTile stream={camera} name={viewer.fullName ?? ''} />}
      micOn={media.micOn}
      camOn={media.camOn}
      onMic={() => setMedia({ ...media, micOn: !media.micOn })}
      onCam={() => setMedia({ ...media, camOn: !media.camOn })}
      onLeave={leave}
      band={band}
      toast={roomToast ?? welcome}
      boardView={
        boards.view === 'stage' ? undefined : (
          <BoardView
            view={boards.view}
            engine={boards.view === 'board' ? boards.classEngine : (boards.work?.engine ?? null)}
            classEngine={boards.classEngine}
            boardDot={boards.boardDot}
            workSync={boards.workSync}
            onPick={boards.pick}
            onPenDown={boards.penDown}
            onRetry={boards.retryWork}
          />
        )
      }
      pillOffline={boards.workSync.pill === 'offline' || boards.workSync.banner === 'offline'}
      workNote={workNoteOf(boards)}
      status={
        <>
          <FocusPill view={focusView} />
          {boards.view === 'stage' && (
            <SavePill sync={boards.workSync} inWork={false} onRetry={boards.retryWork} />
          )}
        </>
      }
    />
  );
}
