// The app's one `enter` (the entry operations through the GraphQL client) and where each of its
// steps takes the student. Every screen of the room flow enters through here, so the order of
// things on the way in and out is kept in one place: other tabs hear first, the focus lock is let
// go before any notice page or navigation, and home comes before a waiting ticket is dropped.

import type { ApolloClient } from '@apollo/client';
import {
  ClassroomJoinLobbyDocument,
  ClassroomJoinSessionDocument,
  ClassroomLeaveLobbyDocument,
  ClassroomLeaveSessionDocument,
  type ClientCapability,
} from '../../generated/gql/graphql';
import { cardSession } from '../card-session';
import { appCapabilities, unlockAll } from '../focus';
import { useLobby } from '../lobby-store';
import { announceJoin, roomTabKey } from '../other-tabs';
import { LEGACY_PATHS } from '../paths';
import { holdSessionWatch } from '../realtime';
import { useClassroom, type Flash } from '../store';
import { createEnter, GROUP_CAPABILITIES, type Enter } from './enter';
import { useRoomStore, type NoticeClass, type RoomNotice } from './room-store';
import type { RoomBlock, Step, StepTexts } from './steps';

let client: ApolloClient | null = null;
let shared: Enter | null = null;

/** The `enter` of this window, built on first use with the app's GraphQL client. */
export function appEnter(graphql: ApolloClient, texts: StepTexts): Enter {
  if (shared && client === graphql) return shared;
  client = graphql;
  shared = createEnter({
    texts: (key, values) => texts(key, values),
    sessionIdOf: (subjectId) => cardSession.entryVars(subjectId).sessionId ?? undefined,
    capabilities: async () => [...(await appCapabilities()), ...GROUP_CAPABILITIES],
    calls: {
      async join(variables) {
        const { data } = await graphql.mutate({
          mutation: ClassroomJoinSessionDocument,
          variables: { ...variables, capabilities: variables.capabilities as ClientCapability[] },
        });
        return data?.joinClassSession ?? null;
      },
      async joinLobby(variables) {
        const { data } = await graphql.mutate({ mutation: ClassroomJoinLobbyDocument, variables });
        return data?.joinLobby ?? null;
      },
    },
  });
  return shared;
}

/** The room flow's own addresses, below the subject. */
export const ROOM_PATHS = {
  check: LEGACY_PATHS.roomCheck,
  waiting: LEGACY_PATHS.room,
  inClass: '/lop/$subjectId/trong-lop',
  notice: '/lop/$subjectId/thong-bao',
  blocked: '/lop/$subjectId/chan/$block',
} as const;

/** How long the class stays watched after the class screen was asked for. */
const HANDOVER_MS = 2000;

export type Go = (to: string, params: Record<string, string>) => Promise<void> | void;

export interface StepContext {
  subjectId: string;
  go: Go;
}

/** Tells the other tabs of this browser, then keeps the seat and opens the class. */
async function takeRoom(step: Extract<Step, { kind: 'room' }>, { subjectId, go }: StepContext) {
  announceJoin(roomTabKey(subjectId), Date.now());
  useRoomStore.getState().setJoin(subjectId, step.join);
  useLobby.getState().drop(subjectId);
  const release = holdSessionWatch(step.join.session.id);
  try {
    await go(ROOM_PATHS.inClass, { subjectId });
  } finally {
    setTimeout(release, HANDOVER_MS);
  }
  // Cleared once the class shows: a notice page without its notice goes home.
  useRoomStore.getState().setNotice(subjectId, null);
  useLobby.getState().setBlock(subjectId, null);
}

/**
 * Follows a step that moves the student somewhere. Returns the step back when it stays on the
 * calling screen (a failure, the switch question, the required-devices gate).
 */
export async function followStep(step: Step, ctx: StepContext): Promise<Step | null> {
  const { subjectId, go } = ctx;
  switch (step.kind) {
    case 'room':
      await takeRoom(step, ctx);
      return null;
    case 'lobby':
      useLobby.getState().setLobby(subjectId, step.ticket);
      await go(ROOM_PATHS.waiting, { subjectId });
      useLobby.getState().setBlock(subjectId, null);
      return null;
    case 'blocked':
      await showBlocked(subjectId, step.block, go);
      return null;
    case 'flash':
      await goHome(step.flash, go);
      return null;
    default:
      return step;
  }
}

/**
 * Where the seat request after an admission leads: into class, a new ticket, a block, or the ended
 * page when the class is over. A request that still fails, or asks something the waiting room
 * cannot answer, leaves the student waiting (true), as does a new ticket. A waiting entry that closed without notice is
 * asked for without the waiting room, and "needs the waiting room" then means the room is locked
 * (unlocking does not restore an entry; the student asks again from the locked form).
 */
export async function followSeatStep(
  step: Step,
  ctx: StepContext,
  notice: NoticeClass,
): Promise<boolean> {
  if (step.kind === 'flash' && step.classEnded) {
    await showNotice(ctx.subjectId, { ...notice, kind: 'ended', endedAt: null }, ctx.go);
    useLobby.getState().drop(ctx.subjectId);
    return false;
  }
  const next: Step = step.kind === 'lobbyNeeded' ? { kind: 'blocked', block: 'ROOM_LOCKED' } : step;
  const stays = await followStep(next, ctx);
  return stays !== null || next.kind === 'lobby';
}

async function showBlocked(subjectId: string, block: RoomBlock, go: Go) {
  await unlockAll();
  useLobby.getState().setBlock(subjectId, block);
  await go(ROOM_PATHS.blocked, { subjectId, block: block === 'REMOVED' ? 'moi-ra' : 'khoa' });
}

export async function goHome(flash: Flash | null, go: Go): Promise<void> {
  await unlockAll();
  if (flash) useClassroom.getState().setFlash(flash);
  await go('/', {});
}

/** A notice page ends the visit: focus is let go, the media room is left, then the page shows. */
export async function showNotice(subjectId: string, notice: RoomNotice, go: Go): Promise<void> {
  // A lost connection lets go of the lock as an offline unlock, which the teacher is told of.
  await unlockAll({ offline: notice.kind === 'lost' });
  useRoomStore.getState().setNotice(subjectId, notice);
  // The page first: the class screen without a seat would send the student to the device check.
  await go(ROOM_PATHS.notice, { subjectId });
  useRoomStore.getState().setJoin(subjectId, null);
}

/** The student's own leave from class: home first, then the seat is given back. */
export async function leaveClass(
  graphql: ApolloClient,
  subjectId: string,
  sessionId: string,
  go: Go,
): Promise<void> {
  await goHome(null, go);
  useRoomStore.getState().setJoin(subjectId, null);
  await graphql
    .mutate({ mutation: ClassroomLeaveSessionDocument, variables: { sessionId } })
    .catch(() => undefined);
}

/** Leaving the waiting room: home first, then the entry is dropped. */
export async function leaveWaiting(
  graphql: ApolloClient,
  subjectId: string,
  entryId: string,
  go: Go,
): Promise<void> {
  useLobby.getState().markLeft(entryId);
  await goHome(null, go);
  useLobby.getState().drop(subjectId);
  await graphql
    .mutate({ mutation: ClassroomLeaveLobbyDocument, variables: { entryId } })
    .catch(() => undefined);
}
