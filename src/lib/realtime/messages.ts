// The notices of the classroom control channel. They carry identifiers, counters and versions,
// almost never content: a consumer reads the changed data again through GraphQL. Field names are the
// wire's snake_case. Only `type`, `session_id` and `version` are checked on arrival (the channel
// itself acts on them); every other field is as the server sent it and is checked by its consumer.

export const RT_PROTOCOL = 'veltra.rt.v1';

/** Every notice may concern one class session and carry that session's increasing version. */
export interface RtBase {
  session_id?: string;
  version?: number;
}

export type RtPart = 'session' | 'board';
export type ChatKind = 'CLASS' | 'DIRECT' | 'SYSTEM' | 'GROUP';

interface ChatPosted {
  seq: number;
  kind: ChatKind;
  group_id?: string;
}

/** The extra fields of each notice type. */
export interface RtNotices {
  'lobby.changed': object;
  'roster.changed': object;
  'session.changed': { parts?: string[] };
  'session.settings.changed': object;
  'session.ended': { reason?: string };
  admitted: { entry_id: string };
  'device.superseded': { device_label?: string };
  'session.revoked': { reason?: string };
  'hands.changed': object;
  'speak.changed': object;
  'hand.pins.changed': object;
  'speak.invited': { turn_id: string; from_account_id?: string };
  'speak.ended': { turn_id: string; from_account_id?: string };
  reaction: { from_account_id: string; emoji: string };
  'focus.changed': { parts?: string[] };
  'focus.status.changed': object;
  'stage.changed': { parts?: string[] };
  'spotlight.changed': object;
  'class.board_ui.changed': { class_id?: string };
  'mic.policy.changed': object;
  'host.changed': { controller_account_id?: string };
  'mic.override.changed': object;
  'mic.muted': object;
  'participant.removed': { removal_id?: string };
  'participant.readmitted': { removal_id?: string };
  'room.lock.changed': { locked?: boolean };
  'chat.posted': ChatPosted;
  'chat.message': ChatPosted & { message: Record<string, unknown> };
  'chat.hidden': { message_id: string; hidden: boolean };
  'chat.edited': { message_id: string; seq: number; kind: ChatKind };
  'chat.recalled': { message_id: string; seq: number; kind: ChatKind };
  'chat.direct.activity': object;
  'chat.settings.changed': object;
  'screenshare.changed': {
    share_id: string;
    sharer_account_id: string;
    state: 'STARTED' | 'STOPPED';
    reason?: string;
    share_version: number;
  };
  'groups.changed': {
    activity_id: string;
    status: string;
    groups_version: number;
    changed_by: string;
  };
  'group.task.changed': { activity_id: string; group_id: string; task_version: number };
  'group.mic.changed': { group_id: string; locked: boolean; mic_version: number };
  'group.broadcast.changed': { on: boolean; by: string };
  'group.broadcast.posted': { message_id: string; by: string; body: string; at: string };
  'group.visit.changed': {
    group_id: string;
    visitors: { account_id: string; mode: 'open' | 'silent' }[];
  };
  'group.hands.changed': { group_id: string; count: number };
  'group.present.changed': {
    group_id: string;
    requested: boolean;
    presenting: boolean;
    body?: string;
  };
  'group.invite': {
    activity_id: string;
    group_id: string;
    invite_kind: 'NEW' | 'REOPEN';
    invited_at: string;
    server_now: string;
  };
  'group.submitted': {
    activity_id: string;
    group_id: string;
    submitted_at: string;
    by: string;
    server_now: string;
  };
  'activity.timer.changed': {
    timer_id: string;
    state: string;
    label: string;
    ends_at_ms: number;
    server_now_ms: number;
  };
  'activity.pick.changed': {
    pick_id: string;
    account_id: string;
    display_name: string;
    state: string;
  };
  'activity.quickcheck.changed': {
    quick_check_id: string;
    state: string;
    answered: number;
    counts: number[];
    shared: boolean;
  };
  'activity.plan.changed': object;
  'class.reactions.changed': { off: boolean; by: string; reactions_version: number };
  'activity.quiz.changed': {
    quiz_run_id: string;
    state: string;
    limit_s: number;
    ends_at_ms: number;
    server_now_ms: number;
    show_agg: boolean;
  };
  'activity.quiz.progress': { quiz_run_id: string; submitted: number; total: number };
  'activity.star.changed': {
    star_id: string;
    student_id: string;
    reason: string;
    delta: number;
    visibility: string;
  };
  'activity.star.visibility.changed': { visibility: string };
  watching: object;
  'bus.status': { ok: boolean };
  pong: { bus_ok?: boolean };
  error: { code: string };
}

export type RtType = keyof RtNotices;

export type RtMessage = { [K in RtType]: RtBase & { type: K } & RtNotices[K] }[RtType];

export type RtMessageOf<K extends RtType> = Extract<RtMessage, { type: K }>;

/**
 * Reads one text frame. Anything that is not JSON, not an object or has no text `type` is null. A
 * `session_id` that is not text and a `version` that is not an integer are dropped, so the version
 * ordering can trust them. Types this client does not know pass through; consumers ignore them.
 */
export function parseRtMessage(data: unknown): RtMessage | null {
  if (typeof data !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = { ...(value as Record<string, unknown>) };
  if (typeof record.type !== 'string' || record.type === '') return null;
  if (typeof record.session_id !== 'string' || record.session_id === '') delete record.session_id;
  if (!Number.isSafeInteger(record.version)) delete record.version;
  return record as unknown as RtMessage;
}

/** The close reason of code 4401 names why the sign-in session ended. */
export function revokedReasonOf(closeReason: string | null | undefined): string {
  const [head = '', detail = ''] = (closeReason ?? '').trim().split(':');
  if (head === 'SESSION_REVOKED' && detail.trim() !== '') return detail.trim().toUpperCase();
  return head === '' ? 'UNAUTHENTICATED' : head;
}
