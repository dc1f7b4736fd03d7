// Why this machine lost its session, as the sign-in screen and the join screen tell it. The
// reasons themselves are the sign-in rules'; the join screen adds the two that end a link session.

export { signedOutFromErrors, signedOutOf, type SignedOut } from '../lib/signin/rules';

export type JoinEndedReason = 'SESSION_ENDED' | 'SESSION_CANCELLED';

/** The two reasons that lead to the join screen's "ended" view instead of sign-in. */
export function joinSignedOutOf(raw: string | null | undefined): JoinEndedReason | null {
  const reason = raw?.toUpperCase();
  return reason === 'SESSION_ENDED' || reason === 'SESSION_CANCELLED' ? reason : null;
}
