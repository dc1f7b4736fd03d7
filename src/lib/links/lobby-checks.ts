// Reading a waiting entry's fate from the class's entry state. The server closes waiting entries
// without telling the student (a removal, a locked room), so the waiting room asks now and then.

export const LOBBY_RECHECK_MS = 5000;

export type LobbyCheck = 'waiting' | 'gone' | 'expired';

export interface RoomEntryLike {
  session?: { roomLocked?: boolean | null; waitingCount?: number | null } | null;
}

/**
 * `undefined` = the answer had no data: keep waiting. `null` = the class cannot be entered any
 * more. A locked room or an empty waiting list means this entry expired: ask for a new one.
 */
export function lobbyCheckOf(entry: RoomEntryLike | null | undefined): LobbyCheck {
  if (entry === undefined) return 'waiting';
  if (entry === null) return 'gone';
  const { roomLocked, waitingCount } = entry.session ?? {};
  return roomLocked === true || waitingCount === 0 ? 'expired' : 'waiting';
}

const GONE_REASONS = new Set([
  'ROOM_FORBIDDEN',
  'LINK_INVALID',
  'LINK_REVOKED',
  'SCOPE_SESSION_MISMATCH',
]);

/** Refusals that end the wait for good; any other failure keeps waiting and asks again. */
export function isGoneError(reason: string | null | undefined): boolean {
  return reason !== null && reason !== undefined && GONE_REASONS.has(reason);
}
