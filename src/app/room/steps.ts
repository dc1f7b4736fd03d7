// One entry attempt into a class and what its answer means for the room flow. The server decides
// everything; this maps its outcome, or its refusal, to the next place of the student.

import { errorReason, failureOf, isDeviceRequired, isRoomForbidden } from '../../api/graphql';
import type {
  ClassSessionFieldsFragment,
  ClassroomJoinLobbyMutation,
  ClassroomJoinSessionMutation,
  LobbyEntryFieldsFragment,
} from '../../generated/gql/graphql';
import type { Flash } from '../store';
import { instantOf, schoolClock } from '../../lib/school-time';

export type RoomRef = { kind: 'MAIN' } | { kind: 'GROUP'; groupId: string };
export interface RoomConnection {
  url: string;
  token: string;
}
export interface RoomJoin {
  connection: RoomConnection;
  session: ClassSessionFieldsFragment;
  room: RoomRef;
}
export interface LobbyTicket {
  entry: LobbyEntryFieldsFragment;
  session: ClassSessionFieldsFragment;
}
export type RoomBlock = 'ROOM_LOCKED' | 'REMOVED';

/**
 * Where an entry attempt leads. A flash says whether the class itself is over (`classEnded`):
 * only then may the room end the visit with the ended page; a refusal (not a member, a full class,
 * a link refused) sends the student home with its words and never drops unsent work as if the
 * class had ended.
 */
export type Step =
  | { kind: 'room'; join: RoomJoin }
  | { kind: 'ask'; deviceLabel: string }
  | { kind: 'blocked'; block: RoomBlock }
  | { kind: 'flash'; flash: Flash; classEnded: boolean }
  | { kind: 'error'; failure: 'network' | 'server' }
  | { kind: 'lobbyNeeded' }
  | { kind: 'lobby'; ticket: LobbyTicket }
  | { kind: 'deviceRequired' };

export type JoinAnswer = ClassroomJoinSessionMutation['joinClassSession'];
export type LobbyAnswer = ClassroomJoinLobbyMutation['joinLobby'];

export interface ClassNames {
  subjectName: string;
  className: string;
}

/** The texts a step can carry, from the app's string table. */
export type StepTexts = (key: StepTextKey, values?: Record<string, string>) => string;
export type StepTextKey =
  | 's18.flash.notYet'
  | 's18.flash.ended'
  | 's18.flash.noLesson'
  | 's18.flash.full'
  | 's18.flash.forbidden'
  | 's117.joinEnded'
  | 's117.joinCancelled'
  | 's117.joinInvalid';

export function roomOfJoin(answer: { roomKind?: string | null; groupId?: string | null }): RoomRef {
  return answer.roomKind === 'GROUP' && answer.groupId
    ? { kind: 'GROUP', groupId: answer.groupId }
    : { kind: 'MAIN' };
}

/** The home-screen banner for a class that cannot be entered now. */
export function closedClassFlash(
  state: string | null | undefined,
  names: ClassNames,
  opensAt: string | null | undefined,
  texts: StepTexts,
): Flash {
  const subject = `${names.subjectName} · ${names.className}`;
  if (state === 'NOT_YET' || state === 'NOT_OPEN') {
    const opens = instantOf(opensAt);
    const time = opens === null ? '' : schoolClock(opens);
    return { kind: 'info', title: texts('s18.flash.notYet', { subject, time }) };
  }
  if (state === 'ENDED') return { kind: 'info', title: texts('s18.flash.ended', { subject }) };
  return { kind: 'info', title: texts('s18.flash.noLesson', { subject }) };
}

/** The step of a join answer, or 'needsLobby' when the answer asks for the waiting room. */
export function joinStep(
  answer: JoinAnswer | null | undefined,
  names: ClassNames,
  texts: StepTexts,
): Step | 'needsLobby' {
  const outcome = answer?.outcome;
  if (!answer || !outcome) return { kind: 'error', failure: 'server' };
  if (outcome === 'TOKEN') {
    const { token, session } = answer;
    if (!token?.token || !token.livekitUrl || !session) return { kind: 'error', failure: 'server' };
    return {
      kind: 'room',
      join: {
        connection: { url: token.livekitUrl, token: token.token },
        session,
        room: roomOfJoin(answer),
      },
    };
  }
  if (outcome === 'OTHER_DEVICE_IN_ROOM' && answer.canSwitch) {
    return { kind: 'ask', deviceLabel: answer.otherDeviceLabel ?? '' };
  }
  if (outcome === 'ROOM_LOCKED' || outcome === 'REMOVED')
    return { kind: 'blocked', block: outcome };
  if (outcome === 'NOT_OPEN' || outcome === 'ENDED') {
    return {
      kind: 'flash',
      flash: closedClassFlash(outcome, names, answer.opensAt, texts),
      classEnded: true,
    };
  }
  if (outcome === 'NEEDS_LOBBY' || outcome === 'OTHER_DEVICE_IN_ROOM') return 'needsLobby';
  return { kind: 'error', failure: 'server' };
}

/** The step of a waiting-room answer. */
export function lobbyStep(
  answer: LobbyAnswer | null | undefined,
  names: ClassNames,
  texts: StepTexts,
): Step {
  if (!answer) return { kind: 'error', failure: 'server' };
  const { state, entry, session } = answer;
  if (state === 'ROOM_LOCKED' || state === 'REMOVED') return { kind: 'blocked', block: state };
  if (state !== 'OPEN' || !entry || !session) {
    return {
      kind: 'flash',
      flash: closedClassFlash(state, names, session?.opensAt, texts),
      // Only a class the server says is over ends the visit; a missing entry is a refusal.
      classEnded: state === 'ENDED' || state === 'NOT_YET' || state === 'NO_LESSON_TODAY',
    };
  }
  return { kind: 'lobby', ticket: { entry, session } };
}

function refusalFlash(title: string): Step {
  return { kind: 'flash', flash: { kind: 'info', title }, classEnded: false };
}

const LINK_REFUSALS: Readonly<Record<string, StepTextKey>> = {
  LINK_EXPIRED: 's117.joinEnded',
  LINK_REVOKED: 's117.joinCancelled',
  LINK_INVALID: 's117.joinInvalid',
};

/** The server's own message of a refusal, when it gave one. */
function refusalMessage(error: unknown): string {
  if (typeof error !== 'object' || error === null || !('errors' in error)) return '';
  const [first] = (error as { errors: readonly { message?: unknown }[] }).errors;
  return typeof first?.message === 'string' ? first.message.trim() : '';
}

/** The step of a failed join or waiting-room call. */
export function failureStep(error: unknown, texts: StepTexts): Step {
  if (isRoomForbidden(error)) return refusalFlash(texts('s18.flash.forbidden'));
  const reason = errorReason(error);
  if (reason === 'SESSION_FULL') {
    return refusalFlash(refusalMessage(error) || texts('s18.flash.full'));
  }
  const link = reason ? LINK_REFUSALS[reason] : undefined;
  if (link) return refusalFlash(texts(link));
  if (reason === 'SCOPE_SESSION_MISMATCH') {
    return refusalFlash(refusalMessage(error) || texts('s117.joinInvalid'));
  }
  if (isDeviceRequired(error)) return { kind: 'deviceRequired' };
  return { kind: 'error', failure: failureOf(error) };
}
