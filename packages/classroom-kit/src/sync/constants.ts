// Timing, pacing and close codes of the board connection.

export const COLLAB_PROTOCOL = 'veltra.collab.v1';
export const PROTO_VERSION = 1;

/** Keep-alive Ping while the greeting holds. */
export const PING_MS = 25_000;
/** Watchdog period. */
export const WATCH_MS = 2_000;
/** Silence after which the watchdog sends a probing Ping. */
export const PROBE_MS = 4_000;
/** Silence after which the connection is declared dead. */
export const DEAD_MS = 12_000;
/** An operation in flight without any Ack/Reject for this long: the connection is dead. */
export const ACK_DEAD_MS = 10_000;
/** Wait for a missing seq before fetching history. */
export const GAP_WAIT_MS = 500;
/** Retry of a failed gap fill while early deliveries wait. */
export const GAP_RETRY_MS = 2_000;
/** History page size. */
export const OPS_PAGE = 500;
/**
 * Operations held while an earlier seq is missing. Later ones are dropped: history serves them
 * once the gap is filled, so a gap that stays open cannot fill the memory.
 */
export const EARLY_KEPT = 1_000;
export const BACKOFF_MIN_MS = 1_000;
export const BACKOFF_MAX_MS = 5_000;
/** Outage length after which screens show the offline banner and notices. */
export const OFFLINE_NOTICE_MS = 60_000;
/** A new drop this soon after reconnecting counts from the earlier drop. */
export const FLAP_MS = 15_000;
/** Operations per second upstream: a bucket of this many tokens, refilled at this rate. */
export const OP_RATE = 40;
/** Minimum spacing of PlaybackHealth frames (the server drops frames closer than 2 s). */
export const HEALTH_EVERY_MS = 2_100;
/** Stage frame units per frame side. */
export const FRAME_UNIT = 10_000;
/** Settled op ids remembered to recognise own broadcasts. */
export const KNOWN_IDS = 2_000;
/** A heartbeat's formula family is ignored this long after a change by operation or by this client. */
export const FAMILY_GUARD_MS = 8_000;
/** Second adoption after the first ready: a session that crashed just before start-up has expired. */
export const ADOPT_AGAIN_MS = 21_000;

export const CLOSE_NORMAL = 1000;
export const CLOSE_PROTOCOL = 1002;
export const CLOSE_POLICY = 1008;
export const CLOSE_TRY_AGAIN = 1013;
/** Sent by this client when it abandons a silent connection. */
export const CLOSE_DEAD = 4000;
export const CLOSE_REVOKED = 4401;
export const CLOSE_FORBIDDEN = 4403;
export const CLOSE_NOT_FOUND = 4404;
export const CLOSE_SHOWCASE_ENDED = 4410;
export const CLOSE_TAB_HIDDEN = 4411;
export const CLOSE_NOT_GROUP_MEMBER = 4412;

/** Close codes after which the sync stops for good. */
export const FATAL_CLOSE: ReadonlySet<number> = new Set([
  CLOSE_PROTOCOL,
  CLOSE_REVOKED,
  CLOSE_FORBIDDEN,
  CLOSE_NOT_FOUND,
  CLOSE_SHOWCASE_ENDED,
  CLOSE_TAB_HIDDEN,
  CLOSE_NOT_GROUP_MEMBER,
]);
