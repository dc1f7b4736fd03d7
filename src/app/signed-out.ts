// Why this machine lost its session, as the sign-in screen and the join screen tell it.

export type SignedOut =
  | 'USER_CHOICE'
  | 'POLICY_REDUCED'
  | 'PASSWORD_RESET'
  | 'LOCKED'
  | 'EXPIRED'
  | 'SESSION_ENDED'
  | 'LINK_SWITCH'
  | 'SESSION_CANCELLED';

export type JoinEndedReason = 'SESSION_ENDED' | 'SESSION_CANCELLED';

const KNOWN: ReadonlySet<string> = new Set<SignedOut>([
  'USER_CHOICE',
  'POLICY_REDUCED',
  'PASSWORD_RESET',
  'LOCKED',
  'EXPIRED',
  'SESSION_ENDED',
  'LINK_SWITCH',
  'SESSION_CANCELLED',
]);

/** Signing oneself out shows no banner; an unknown or future reason reads as an expiry. */
export function signedOutOf(raw: string | null | undefined): SignedOut | null {
  if (raw === null || raw === undefined || raw === '') return null;
  const reason = raw.toUpperCase();
  if (reason === 'LOGOUT') return null;
  return KNOWN.has(reason) ? (reason as SignedOut) : 'EXPIRED';
}

/** The two reasons that lead to the join screen's "ended" view instead of sign-in. */
export function joinSignedOutOf(raw: string | null | undefined): JoinEndedReason | null {
  const reason = raw?.toUpperCase();
  return reason === 'SESSION_ENDED' || reason === 'SESSION_CANCELLED' ? reason : null;
}

interface ErrorWithExtensions {
  extensions?: Record<string, unknown> | null | undefined;
}

/** The reason a refusal of the session carries; null when the refusal is not about the session. */
export function signedOutFromErrors(errors: readonly ErrorWithExtensions[]): SignedOut | null {
  const extensions = errors[0]?.extensions ?? {};
  if (extensions.code !== 'UNAUTHENTICATED') return null;
  const revoked = extensions.revokedReason;
  if (extensions.reason === 'SESSION_REVOKED' && typeof revoked === 'string' && revoked !== '') {
    return signedOutOf(revoked);
  }
  return 'EXPIRED';
}
