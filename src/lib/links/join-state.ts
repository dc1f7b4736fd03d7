// What the join screen shows: its states, the one it starts in for the window's join-link record,
// and how a failed redeem reads. No React and no network here.

import type { JoinEndReason, JoinLink } from './join-link-store';
import {
  joinFailureOf,
  joinRoleOfToken,
  joinTargetOf,
  type FailureKind,
  type JoinFailure,
  type JoinRole,
  type JoinTarget,
} from './rules';

export type JoinDestination = 'PREP' | 'CLASS' | 'LOBBY';

export type JoinState =
  | {
      kind: 'entering';
      role: JoinRole | null;
      target: JoinTarget | null;
      viewer: { fullName: string } | null;
      destination: JoinDestination | null;
      replacedFullName: string | null;
    }
  | { kind: 'appOpened'; role: JoinRole | null }
  | { kind: 'failure'; failure: JoinFailure; target: JoinTarget | null; validFrom: string | null }
  | {
      kind: 'signedOut';
      reason: JoinEndReason;
      target: JoinTarget | null;
      endedAt: string | null;
      /** A staff member ending the class on this machine; never in the student app. */
      byMe: false;
    };

export type EnteringState = Extract<JoinState, { kind: 'entering' }>;

export const enteringAs = (role: JoinRole | null): EnteringState => ({
  kind: 'entering',
  role,
  target: null,
  viewer: null,
  destination: null,
  replacedFullName: null,
});

export const failed = (
  failure: JoinFailure,
  target: JoinTarget | null = null,
  validFrom: string | null = null,
): JoinState => ({ kind: 'failure', failure, target, validFrom });

/** Where the screen starts for the window's record: a token is redeemed, the rest is drawn as is. */
export type JoinStart = { redeem: string } | { state: JoinState };

export function joinStartOf(link: JoinLink | null): JoinStart {
  if (link?.ended) {
    const { reason, at } = link.ended;
    const target = link.entered?.target ?? null;
    return { state: { kind: 'signedOut', reason, target, endedAt: at || null, byMe: false } };
  }
  if (link?.token) return { redeem: link.token };
  // Redeemed and on the way to the device check: keep the entering view instead of a flash of
  // the invalid one.
  if (link?.entered && link.autoLobby) {
    return {
      state: {
        ...enteringAs(link.entered.target.role),
        target: link.entered.target,
        destination: 'LOBBY',
      },
    };
  }
  return { state: failed('LINK_INVALID') };
}

/** The student app has only the student room: a staff token is refused without asking anyone. */
export const isStaffToken = (token: string): boolean => {
  const role = joinRoleOfToken(token);
  return role === 'TEACHER' || role === 'ASSISTANT';
};

export interface RedeemRefusal {
  kind: FailureKind;
  reason: string | null;
  code: string | null;
  /** The first error's extensions; only a refusal of the server carries any. */
  extensions: unknown;
}

/** A failed redeem; the class block only when the server sent a valid one and the link is real. */
export function redeemFailureOf({ kind, reason, code, extensions }: RedeemRefusal): JoinState {
  const failure = joinFailureOf(kind, reason, code);
  const fromServer = kind === 'graphql' && failure !== 'LINK_INVALID';
  const ext = (typeof extensions === 'object' && extensions !== null ? extensions : {}) as Record<
    string,
    unknown
  >;
  const validFrom = typeof ext.validFrom === 'string' && ext.validFrom ? ext.validFrom : null;
  return failed(failure, fromServer ? joinTargetOf(ext) : null, validFrom);
}

/** Failures worth another try from the same screen. */
export const canRetry = (failure: JoinFailure): boolean =>
  failure === 'NETWORK' || failure === 'SERVER' || failure === 'RATE_LIMITED';

/** The class block the screen heads with, when there is one worth showing. */
export function targetOf(state: JoinState): JoinTarget | null {
  if (state.kind === 'appOpened') return null;
  if (state.kind === 'failure' && state.failure === 'LINK_INVALID') return null;
  return state.target;
}

export type JoinHeading = 'invalid' | 'generic' | 'target';

export function joinHeadingOf(state: JoinState): JoinHeading {
  if (state.kind === 'failure' && !targetOf(state)) return 'invalid';
  return targetOf(state) ? 'target' : 'generic';
}

/** Web editions try the installed app once per token: desktop browsers, and Android for students. */
export function mayTryApp(
  userAgent: string,
  maxTouchPoints: number,
  role: JoinRole | null,
): boolean {
  if (/Android/i.test(userAgent)) return role === 'STUDENT';
  const touchMac = /Macintosh/.test(userAgent) && maxTouchPoints > 1;
  return !touchMac && !/iPhone|iPad|iPod|Mobile/i.test(userAgent);
}
