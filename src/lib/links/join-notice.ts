// The notice the join screen shows for each settled state: its tone, its title and text (keys of the
// app's string table with their values) and the action it offers.

import { instantOf, schoolClock } from '../school-time';
import { joinEarlyOf } from './join-times';
import { canRetry, type JoinState } from './join-state';
import type { JoinFailure } from './rules';

export interface Text {
  key: string;
  values?: Record<string, string | number>;
}

export interface JoinNotice {
  tone: 'danger' | 'info' | 'warning' | 'success';
  title: Text;
  text?: Text;
  action?: 'retry' | 'toLogin';
}

const text = (key: string, values?: Text['values']): Text => ({ key: `s117.${key}`, values });

const FIXED: Readonly<Record<Exclude<JoinFailure, 'LINK_NOT_YET_VALID'>, JoinNotice>> = {
  LINK_INVALID: { tone: 'danger', title: text('joinInvalid'), text: text('joinInvalidText') },
  LINK_EXPIRED: { tone: 'info', title: text('joinEnded'), text: text('joinEndedText') },
  LINK_REVOKED: { tone: 'info', title: text('joinCancelled'), text: text('joinCancelledText') },
  ACCOUNT_LOCKED: { tone: 'warning', title: text('joinLocked') },
  RATE_LIMITED: {
    tone: 'danger',
    title: text('joinRateLimited'),
    text: text('joinRateLimitedText'),
  },
  NETWORK: { tone: 'danger', title: text('joinNetwork'), text: text('joinNetworkText') },
  SERVER: { tone: 'danger', title: text('joinServer'), text: text('joinServerText') },
};

/** A link that opens later says when: a countdown within two hours, else the time and its day. */
function earlyNotice(validFrom: string | null, opensAt: string | null, now: number): JoinNotice {
  const early = joinEarlyOf(validFrom, opensAt, now);
  switch (early.kind) {
    case 'unknown':
      return { tone: 'info', title: text('joinEarlyLater') };
    case 'soon':
      return {
        tone: 'info',
        title: text('joinEarly', { time: early.time }),
        text: text('joinEarlyIn', { count: early.minutes }),
      };
    case 'later':
      return {
        tone: 'info',
        title: text('joinEarlyDay', { time: early.time, day: early.day }),
        text: text('joinEarlyLater'),
      };
  }
}

/** Null while entering: that state draws a spinner, not a notice. */
export function joinNoticeOf(state: JoinState, now: number): JoinNotice | null {
  switch (state.kind) {
    case 'entering':
      return null;
    case 'appOpened':
      return { tone: 'success', title: text('joinAppOpened'), text: text('joinAppOpenedText') };
    case 'failure': {
      const notice =
        state.failure === 'LINK_NOT_YET_VALID'
          ? earlyNotice(state.validFrom, state.target?.opensAt ?? null, now)
          : FIXED[state.failure];
      return canRetry(state.failure) ? { ...notice, action: 'retry' } : notice;
    }
    case 'signedOut': {
      if (state.reason === 'SESSION_CANCELLED') {
        const body = text('joinCancelledLoggedOut');
        return { tone: 'info', title: text('joinCancelled'), text: body, action: 'toLogin' };
      }
      const at = instantOf(state.endedAt);
      const body =
        at === null
          ? text('joinLoggedOutNoTime')
          : text('joinLoggedOut', { time: schoolClock(at) });
      return { tone: 'info', title: text('joinEnded'), text: body, action: 'toLogin' };
    }
  }
}
