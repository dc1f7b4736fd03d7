// The room inbox: the class events that arrive with their content (speaking turns, reactions, the
// screen share, group and chat events, stars and quick checks), kept for the parts of the class
// screen that act on them. One per process, emptied when a room screen opens; memory only.

import { create } from 'zustand';
import type { RtMessageOf } from '../../lib/realtime/messages';
import type { ChatNotice, GroupNotice } from './room-notices';

export interface SpeakEvent {
  kind: 'invited' | 'ended';
  turnId: string;
  /** Increases with every event, so the same turn ended twice is still two events. */
  seq: number;
  by?: string;
}

export interface ReactionEvent {
  from: string;
  emoji: string;
  seq: number;
}

/** At most this many events of one kind wait for their consumer; older ones are dropped. */
export const INBOX_KEEP = 50;

export interface RoomInboxState {
  seq: number;
  speakEvent: SpeakEvent | null;
  /** The turn this device was invited to speak in. */
  invitedTurn: string | null;
  micMutedAt: number | null;
  shareEvent: RtMessageOf<'screenshare.changed'> | null;
  reactions: readonly ReactionEvent[];
  groupEvents: readonly GroupNotice[];
  chatEvents: readonly ChatNotice[];
  starEvents: readonly RtMessageOf<'activity.star.changed'>[];
  quickCheck: RtMessageOf<'activity.quickcheck.changed'> | null;
  /** Counts channel resyncs: the group router and the chat stores read everything again. */
  resyncs: number;
}

const EMPTY: RoomInboxState = {
  seq: 0,
  speakEvent: null,
  invitedTurn: null,
  micMutedAt: null,
  shareEvent: null,
  reactions: [],
  groupEvents: [],
  chatEvents: [],
  starEvents: [],
  quickCheck: null,
  resyncs: 0,
};

export const useRoomInbox = create<RoomInboxState>()(() => EMPTY);

const kept = <T>(list: readonly T[], item: T): readonly T[] => [...list, item].slice(-INBOX_KEEP);

/** Where the notice table hands the events it does not act on itself. */
export interface RoomInbox {
  star(message: RtMessageOf<'activity.star.changed'>): void;
  quickCheck(message: RtMessageOf<'activity.quickcheck.changed'>): void;
  group(message: GroupNotice): void;
  chat(message: ChatNotice): void;
  share(message: RtMessageOf<'screenshare.changed'>): void;
  reaction(from: string, emoji: string): void;
  speak(event: Omit<SpeakEvent, 'seq'>): void;
  micMuted(at: number): void;
  resync(): void;
}

const put = (change: (state: RoomInboxState) => Partial<RoomInboxState>) =>
  useRoomInbox.setState((state) => ({ ...change(state), seq: state.seq + 1 }));

export const roomInbox: RoomInbox = {
  star: (message) => put((s) => ({ starEvents: kept(s.starEvents, message) })),
  quickCheck: (quickCheck) => put(() => ({ quickCheck })),
  group: (message) => put((s) => ({ groupEvents: kept(s.groupEvents, message) })),
  chat: (message) => put((s) => ({ chatEvents: kept(s.chatEvents, message) })),
  share: (shareEvent) => put(() => ({ shareEvent })),
  reaction: (from, emoji) =>
    put((s) => ({ reactions: kept(s.reactions, { from, emoji, seq: s.seq + 1 }) })),
  speak: (event) =>
    put((s) => ({
      speakEvent: { ...event, seq: s.seq + 1 },
      invitedTurn: event.kind === 'invited' ? event.turnId : s.invitedTurn,
    })),
  micMuted: (micMutedAt) => put(() => ({ micMutedAt })),
  resync: () => put((s) => ({ resyncs: s.resyncs + 1 })),
};

/** A room screen starts with an empty inbox. */
export function clearRoomInbox(): void {
  useRoomInbox.setState(EMPTY, true);
}
