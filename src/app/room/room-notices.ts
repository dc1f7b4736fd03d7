// The room's table of realtime notices: what each notice of the class asks the room to read
// again, or to do. Notices carry ids and versions only, so almost every one becomes a paced read
// through GraphQL; the few that carry their event (speaking turns, reactions, the share, group and
// chat events) are handed on to the room inbox, where their screens pick them up.

import type { RtMessage, RtMessageOf } from '../../lib/realtime/messages';
import {
  HANDS_DEBOUNCE_MS,
  pacedRefetch,
  rtReadsOf,
  RT_SPREAD_MS,
} from '../../lib/realtime/pacing';
import { systemRandom, systemTimers, type Random, type Timers } from '../../lib/timers';
import type { RoomInbox } from './room-inbox';

/** The reads a notice can ask for; each resolves when the answer is in (a failure is ignored). */
export interface RoomReads {
  /** The class session; also tells the focus controller that the control path works. */
  session(): Promise<unknown>;
  board(): Promise<unknown>;
  level(): Promise<unknown>;
  hands(): Promise<unknown>;
  activities(): Promise<unknown>;
}

type RoomRead = Exclude<keyof RoomReads, 'session'>;

/** A waiting student is refused every room read: only the session is read. */
export function waitingReads(session: () => Promise<unknown>): RoomReads {
  const none = () => Promise.resolve();
  return { session, board: none, level: none, hands: none, activities: none };
}

export interface RoomNoticeDeps {
  reads: RoomReads;
  inbox: RoomInbox;
  /** A seat is held: the student is in class, not waiting. */
  inClass: () => boolean;
  /** The seat is being asked for again after a loss; room-scoped reads would be refused now. */
  rejoining: () => boolean;
  /** The class session a link sign-in is scoped to, or null for a normal sign-in. */
  linkScope: string | null;
  /** The class ended (the room reads the session for its end time). */
  ended: () => void;
  /** Another device of the student took the class; the empty label keeps an earlier one. */
  switched: (deviceLabel: string | null) => void;
  removed: () => void;
  /** The link session itself ended with its class. */
  sessionLost: () => void;
  admitted: (entryId: string) => void;
  /** A waiting student asks for the seat itself when the admission notice may have been lost. */
  takeSeat: () => void;
  timers?: Timers;
  random?: Random;
}

export interface RoomNotices {
  onMessage: (message: RtMessage) => void;
  /** The channel is back after a loss (already spread by the channel). */
  onResync: () => void;
  /** The channel is down: the lighter read every few seconds. */
  onOfflinePoll: () => void;
  /** The rejoin succeeded: the room reads asked for meanwhile run now, once each. */
  payOwed: () => void;
  dispose: () => void;
}

/** Activity notices that only ask for the activities to be read again. */
const ACTIVITY_READS = new Set<string>([
  'activity.timer.changed',
  'activity.plan.changed',
  'activity.pick.changed',
  'class.reactions.changed',
  'activity.quiz.changed',
  'activity.star.visibility.changed',
]);

const GROUP_EVENTS = new Set<string>([
  'groups.changed',
  'group.task.changed',
  'group.mic.changed',
  'group.visit.changed',
  'group.broadcast.changed',
  'group.broadcast.posted',
  'group.hands.changed',
  'group.present.changed',
  'group.invite',
  'group.submitted',
]);

const CHAT_EVENTS = new Set<string>([
  'chat.posted',
  'chat.message',
  'chat.hidden',
  'chat.edited',
  'chat.recalled',
]);

/** Notices that only ask for the session to be read again soon. */
const SESSION_READS = new Set<string>([
  'spotlight.changed',
  'mic.policy.changed',
  'host.changed',
  'chat.settings.changed',
]);

export const KNOWN_REACTIONS = ['THUMBS_UP', 'CLAP', 'HEART', 'SMILE', 'WOW', 'THINKING'] as const;

export type GroupNotice = Extract<RtMessage, { type: `group${string}` }>;
export type ChatNotice = RtMessageOf<
  'chat.posted' | 'chat.message' | 'chat.hidden' | 'chat.edited' | 'chat.recalled'
>;

function teacherEnded(reason: string | undefined): boolean {
  const upper = (reason ?? '').toUpperCase();
  return upper === 'TEACHER' || upper === 'TEACHER_ENDED';
}

export function createRoomNotices(deps: RoomNoticeDeps): RoomNotices {
  const timers = deps.timers ?? systemTimers;
  const random = deps.random ?? systemRandom;
  const paced = (run: () => Promise<unknown>, debounceMs = 0) =>
    pacedRefetch(run, { timers, random, debounceMs });
  const session = paced(() => deps.reads.session());
  const room = {
    board: paced(() => deps.reads.board()),
    level: paced(() => deps.reads.level()),
    hands: paced(() => deps.reads.hands(), HANDS_DEBOUNCE_MS),
    activities: paced(() => deps.reads.activities()),
  } satisfies Record<RoomRead, unknown>;
  const owed = new Set<RoomRead>();

  /** Whether a room read may run now; one asked for while rejoining is owed instead. */
  const allowed = (read: RoomRead): boolean => {
    if (!deps.inClass()) return false;
    if (!deps.rejoining()) return true;
    owed.add(read);
    return false;
  };
  const soon = (read: RoomRead) => allowed(read) && room[read].soon();
  const now = (read: RoomRead) => allowed(read) && room[read]();

  function onMessage(message: RtMessage): void {
    const { type } = message;
    if (ACTIVITY_READS.has(type)) return void soon('activities');
    if (GROUP_EVENTS.has(type)) return deps.inbox.group(message as GroupNotice);
    if (CHAT_EVENTS.has(type)) return deps.inbox.chat(message as ChatNotice);
    if (SESSION_READS.has(type)) return session.soon();
    switch (message.type) {
      case 'activity.star.changed':
        if (!deps.inClass()) return;
        soon('activities');
        return deps.inbox.star(message);
      case 'activity.quickcheck.changed':
        if (deps.inClass()) deps.inbox.quickCheck(message);
        return;
      case 'session.changed':
      case 'focus.changed':
      case 'stage.changed': {
        const reads = rtReadsOf(message.parts);
        if (reads.session) session.soon();
        if (reads.board) soon('board');
        return;
      }
      case 'session.settings.changed':
        session.soon();
        return void soon('board');
      case 'hands.changed':
        return void soon('hands');
      case 'speak.changed':
      case 'hand.pins.changed':
        return void (allowed('hands') && room.hands.within(RT_SPREAD_MS));
      case 'mic.override.changed':
        return session();
      case 'class.board_ui.changed':
        return void soon('level');
      case 'participant.removed':
        return deps.removed();
      case 'mic.muted':
        return deps.inbox.micMuted(timers.now());
      case 'screenshare.changed':
        deps.inbox.share(message);
        return session.soon();
      case 'reaction':
        if ((KNOWN_REACTIONS as readonly string[]).includes(message.emoji)) {
          deps.inbox.reaction(message.from_account_id, message.emoji);
        }
        return;
      case 'speak.invited':
        return deps.inbox.speak({
          kind: 'invited',
          turnId: message.turn_id,
          by: message.from_account_id,
        });
      case 'speak.ended':
        return deps.inbox.speak({ kind: 'ended', turnId: message.turn_id });
      case 'session.ended':
        if (deps.linkScope !== null && deps.linkScope === message.session_id) {
          if (teacherEnded(message.reason)) return deps.sessionLost();
        }
        return deps.ended();
      case 'device.superseded':
        return deps.switched(message.device_label || null);
      case 'admitted':
        return deps.admitted(message.entry_id);
      case 'watching':
        // Notices reach only a watched class: an admission sent before the watch began is lost,
        // so a waiting student asks for the seat once the class is watched.
        if (!deps.inClass()) deps.takeSeat();
        return;
      default:
        // Staff notices (the waiting list, the roster, focus status, quiz progress) and unknown
        // types concern no student screen.
        return;
    }
  }

  function onResync(): void {
    session();
    if (!deps.inClass()) return deps.takeSeat();
    now('board');
    deps.inbox.resync();
    now('level');
    if (allowed('hands')) {
      room.hands.cancel();
      room.hands();
    }
    now('activities');
  }

  function onOfflinePoll(): void {
    session();
    if (!deps.inClass()) return deps.takeSeat();
    // A network that blocks sockets still sees a newly opened board.
    now('board');
  }

  function payOwed(): void {
    const reads = [...owed];
    owed.clear();
    for (const read of reads) room[read]();
  }

  return {
    onMessage,
    onResync,
    onOfflinePoll,
    payOwed,
    dispose() {
      session.cancel();
      for (const read of Object.values(room)) read.cancel();
      owed.clear();
    },
  };
}
