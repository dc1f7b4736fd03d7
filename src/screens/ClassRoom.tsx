// The in-class route: the seat the room store holds for the subject, its media room and the
// class frame. The visit itself (notices, polls, rejoins, the ways out) is `useClassVisit`.

import { ROOM_NS } from '@veltra/classroom-kit/i18n';
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ClassroomLeaveSessionDocument } from '../generated/gql/graphql';
import { headerOf, teacherCallOf } from '../app/room/class-header';
import { useClassMedia } from '../app/room/class-media';
import { useClassVisit } from '../app/room/class-visit';
import { ROOM_PATHS } from '../app/room/entrance';
import { useRoomStore } from '../app/room/room-store';
import type { RoomJoin } from '../app/room/steps';
import type { Viewer } from '../app/session';
import { useLeaveOnWindowClose } from '../app/window-close';
import { InClassView, type MediaBand } from './room/InClassView';
import { SelfTile, useCamera } from './room/SelfTile';

const WELCOME_MS = 3200;

function useToast(text: string | null): string | null {
  const [shown, setShown] = useState<string | null>(null);
  useEffect(() => {
    if (!text) return;
    setShown(text);
    const timer = setTimeout(() => setShown(null), WELCOME_MS);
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
  const visit = useClassVisit(viewer, subjectId, join);

  // Closing the window gives the seat back; the focus lock has its own rule for it later.
  useLeaveOnWindowClose(
    session.id,
    () => ({ locked: false, focus: 'idle' }),
    (sessionId) =>
      client.mutate({ mutation: ClassroomLeaveSessionDocument, variables: { sessionId } }),
  );

  const state = useClassMedia(visit.connection, media, visit.onMediaLeave, visit.lostHint);
  const camera = useCamera(media.camOn);
  const teacherId = session.teacher?.id;
  const teacher = state.remotes.find((remote) => remote.identity === teacherId) ?? null;
  const connected = state.state === 'connected';
  const toast = useToast(
    connected ? t('welcome', { name: viewer.givenName ?? viewer.fullName }) : null,
  );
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
      onLeave={visit.leave}
      band={band}
      toast={toast}
    />
  );
}
