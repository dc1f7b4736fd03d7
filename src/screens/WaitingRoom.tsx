// The steps into a class as far as the app has them: the device check goes on to the waiting room by
// itself once after a join link, and the waiting room holds an entry and keeps it honest. The full
// device check and waiting-room screens replace these.

import type { ApolloClient } from '@apollo/client';
import { useApolloClient } from '@apollo/client/react';
import { useNavigate } from '@tanstack/react-router';
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ClassroomJoinLobbyDocument, ClassroomLeaveLobbyDocument } from '../generated/gql/graphql';
import { cardSession } from '../app/card-session';
import { useJoinLink } from '../app/join-link';
import { useLeaveLobbyOnExit, useLobbyGone } from '../app/lobby-guards';
import { useLobby } from '../app/lobby-store';
import { useSessionChannel, type SessionChannelHandlers } from '../app/realtime';
import { LEGACY_PATHS } from '../app/paths';
import type { Viewer } from '../app/session';
import { useClassroom, type Flash } from '../app/store';
import { useLeaveOnWindowClose } from '../app/window-close';
import { getToken, setLinkScope } from '../lib/shell';
import { ScreenPlaceholder } from './placeholders';

export function DeviceCheckStep({ subjectId }: { subjectId: string }) {
  const navigate = useNavigate();
  useEffect(() => {
    if (useJoinLink.getState().takeAutoLobby(subjectId)) {
      void navigate({ to: LEGACY_PATHS.room, params: { subjectId }, replace: true });
    }
  }, [subjectId, navigate]);
  return <ScreenPlaceholder title="check.title" ns="room" />;
}

/** Leaves an entry; after the session is gone there is nothing left to leave with. */
async function leaveLobby(client: ApolloClient, entryId: string): Promise<void> {
  if (!(await getToken().catch(() => null))) return;
  await client.mutate({ mutation: ClassroomLeaveLobbyDocument, variables: { entryId } });
}

const IGNORE_NOTICES: SessionChannelHandlers = {
  onMessage: () => undefined,
  onResync: () => undefined,
};

interface Held {
  entryId: string;
  sessionId: string | null;
}

/** Asks for a place in the waiting list; `refresh` asks again for a new one. */
function useLobbyEntry(client: ApolloClient, subjectId: string) {
  const [held, setHeld] = useState<Held | null>(null);
  const [asked, setAsked] = useState(0);
  useEffect(() => {
    let live = true;
    const { sessionId } = cardSession.entryVars(subjectId);
    void client
      .mutate({ mutation: ClassroomJoinLobbyDocument, variables: { subjectId, sessionId } })
      .then(({ data }) => {
        const entry = data?.joinLobby?.entry;
        if (!live || entry?.status !== 'WAITING') return;
        const next = { entryId: entry.id, sessionId: data?.joinLobby?.session?.id ?? null };
        useLobby.getState().hold(subjectId, next.entryId, next.sessionId);
        setHeld(next);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [client, subjectId, asked]);
  const refresh = useCallback(() => {
    setHeld(null);
    setAsked((n) => n + 1);
  }, []);
  return { held, refresh };
}

export function WaitingRoom({ viewer, subjectId }: { viewer: Viewer; subjectId: string }) {
  const { t } = useTranslation();
  const client = useApolloClient();
  const navigate = useNavigate();
  const { held, refresh } = useLobbyEntry(client, subjectId);
  const leave = useCallback((entryId: string) => leaveLobby(client, entryId), [client]);
  const markLeft = useLeaveLobbyOnExit(subjectId, leave);
  useLeaveOnWindowClose(held?.entryId ?? null, () => ({ locked: false, focus: 'idle' }), leave);

  const goHome = (flash: Flash) => {
    useClassroom.getState().setFlash(flash);
    void navigate({ to: '/', replace: true });
  };
  const onGone = () => {
    if (!viewer.scopeSessionId) {
      goHome({ kind: 'info', title: t('s18.flash.forbidden') });
      return;
    }
    // The link's one class can no longer be entered: the link session has nothing left to offer.
    useJoinLink.getState().clear();
    void setLinkScope(null).catch(() => undefined);
    goHome({ kind: 'info', title: t('s117.joinInvalid'), text: t('s117.joinInvalidText') });
  };
  // The waiting room's own notices (admission, the list changing) come with its full screen;
  // watching the class already ends the wait at once when the sign-in is revoked.
  useSessionChannel(held?.sessionId ?? null, IGNORE_NOTICES);
  useLobbyGone({
    client,
    active: held !== null,
    vars: { subjectId, sessionId: held?.sessionId ?? null, entryId: held?.entryId ?? null },
    onGone,
    onExpired: refresh,
  });

  const leaveNow = () => {
    if (!held) return;
    markLeft(held.entryId);
    void leave(held.entryId).catch(() => undefined);
    void navigate({ to: '/' });
  };

  return (
    <main className="screen waiting-room" data-waiting={held ? 'held' : 'asking'}>
      <h1>{t('lobby.waiting')}</h1>
      {held && (
        <button type="button" onClick={leaveNow}>
          {t('lobby.leave')}
        </button>
      )}
    </main>
  );
}
