import { describe, expect, it } from 'vitest';
import type { JoinLink } from './join-link-store';
import { joinNoticeOf, type JoinNotice } from './join-notice';
import {
  enteringAs,
  failed,
  joinHeadingOf,
  joinStartOf,
  mayTryApp,
  redeemFailureOf,
  type JoinState,
} from './join-state';
import type { JoinTarget } from './rules';

const target: JoinTarget = {
  role: 'STUDENT',
  title: 'Phép nhân',
  subjectName: 'Toán',
  className: '4A',
  schoolName: 'Trường Demo',
  channelName: null,
  startsAt: '2026-09-30T02:00:00Z',
  endsAt: '2026-09-30T02:45:00Z',
  opensAt: '2026-09-30T01:45:00Z',
};
const entered = { sessionId: 'cs1', subjectId: 'sub1', target };
const record = (fields: Partial<JoinLink>): JoinLink => ({
  token: null,
  appTried: false,
  entered: null,
  autoLobby: null,
  ended: null,
  ...fields,
});

describe('joinStartOf', () => {
  it.each<[string, JoinLink | null, ReturnType<typeof joinStartOf>]>([
    ['nothing stored: the invalid view', null, { state: failed('LINK_INVALID') }],
    [
      'a token is redeemed',
      record({ token: 's0123456789abcdef' }),
      { redeem: 's0123456789abcdef' },
    ],
    [
      'an ended class wins over a new token, with the entered class and time',
      record({
        token: 's0123456789abcdef',
        entered,
        ended: { reason: 'SESSION_ENDED', at: '2026-09-30T02:30:00Z' },
      }),
      {
        state: {
          kind: 'signedOut',
          reason: 'SESSION_ENDED',
          target,
          endedAt: '2026-09-30T02:30:00Z',
          byMe: false,
        },
      },
    ],
    [
      'an ended record without time or class',
      record({ ended: { reason: 'SESSION_CANCELLED', at: '' } }),
      {
        state: {
          kind: 'signedOut',
          reason: 'SESSION_CANCELLED',
          target: null,
          endedAt: null,
          byMe: false,
        },
      },
    ],
    [
      'redeemed and on the way to the device check keeps entering',
      record({ entered, autoLobby: 'sub1' }),
      { state: { ...enteringAs('STUDENT'), target, destination: 'LOBBY' } },
    ],
    [
      'redeemed and already past the device check: invalid',
      record({ entered }),
      { state: failed('LINK_INVALID') },
    ],
  ])('%s', (_what, link, start) => {
    expect(joinStartOf(link)).toEqual(start);
  });
});

describe('redeemFailureOf', () => {
  const ext = { target: { ...target, role: 'TEACHER' }, validFrom: '2026-09-30T01:45:00Z' };
  it.each<[string, Parameters<typeof redeemFailureOf>[0], JoinState]>([
    [
      'a refusal with its class and opening time',
      { kind: 'graphql', reason: 'LINK_NOT_YET_VALID', code: 'FORBIDDEN', extensions: ext },
      failed('LINK_NOT_YET_VALID', { ...target, role: 'TEACHER' }, '2026-09-30T01:45:00Z'),
    ],
    [
      'an unknown link never shows a class',
      { kind: 'graphql', reason: 'LINK_INVALID', code: 'NOT_FOUND', extensions: ext },
      failed('LINK_INVALID', null, '2026-09-30T01:45:00Z'),
    ],
    [
      'a broken class block is left out',
      {
        kind: 'graphql',
        reason: 'LINK_EXPIRED',
        code: 'FORBIDDEN',
        extensions: { target: { ...target, startsAt: 'soon' } },
      },
      failed('LINK_EXPIRED'),
    ],
    [
      'no answer',
      { kind: 'network', reason: null, code: null, extensions: null },
      failed('NETWORK'),
    ],
    [
      'a failure that is not a refusal shows no class',
      { kind: 'server', reason: 'ACCOUNT_LOCKED', code: null, extensions: ext },
      failed('ACCOUNT_LOCKED', null, '2026-09-30T01:45:00Z'),
    ],
    [
      'too many unknown tokens',
      { kind: 'graphql', reason: null, code: 'RATE_LIMITED', extensions: {} },
      failed('RATE_LIMITED'),
    ],
  ])('%s', (_what, refusal, state) => {
    expect(redeemFailureOf(refusal)).toEqual(state);
  });
});

describe('joinHeadingOf', () => {
  it.each<[string, JoinState, ReturnType<typeof joinHeadingOf>]>([
    ['entering without a class', enteringAs('STUDENT'), 'generic'],
    ['entering with the class', { ...enteringAs('STUDENT'), target }, 'target'],
    ['a failure without a class', failed('SERVER'), 'invalid'],
    ['a failure with its class', failed('LINK_EXPIRED', target), 'target'],
    ['an invalid link hides even a known class', failed('LINK_INVALID', target), 'invalid'],
    ['the web edition handed over to the app', { kind: 'appOpened', role: 'STUDENT' }, 'generic'],
  ])('%s', (_what, state, heading) => {
    expect(joinHeadingOf(state)).toBe(heading);
  });
});

describe('joinNoticeOf', () => {
  const now = Date.parse('2026-09-30T01:00:00Z');
  const at = (minutes: number) => new Date(now + minutes * 60_000).toISOString();
  it.each<[string, JoinState, unknown]>([
    [
      'opening in 45 minutes counts down',
      failed('LINK_NOT_YET_VALID', target, at(45)),
      {
        title: { key: 's117.joinEarly', values: { time: '08:45' } },
        text: { key: 's117.joinEarlyIn', values: { count: 45 } },
      },
    ],
    [
      'opening in 3 hours tells the time and day',
      failed('LINK_NOT_YET_VALID', target, at(180)),
      {
        title: { key: 's117.joinEarlyDay', values: { time: '11:00', day: 'Thứ Tư 30/09' } },
        text: { key: 's117.joinEarlyLater' },
      },
    ],
    [
      'without validFrom the class opening counts',
      failed('LINK_NOT_YET_VALID', { ...target, opensAt: at(30) }),
      { title: { key: 's117.joinEarly', values: { time: '08:30' } } },
    ],
    [
      'no time at all',
      failed('LINK_NOT_YET_VALID'),
      { title: { key: 's117.joinEarlyLater' }, text: undefined },
    ],
    ['a network failure offers a retry', failed('NETWORK'), { tone: 'danger', action: 'retry' }],
    [
      'a locked account offers nothing',
      failed('ACCOUNT_LOCKED'),
      { tone: 'warning', action: undefined },
    ],
    [
      'a class ended by the teacher, with the school time',
      { kind: 'signedOut', reason: 'SESSION_ENDED', target, endedAt: at(5), byMe: false },
      { text: { key: 's117.joinLoggedOut', values: { time: '08:05' } }, action: 'toLogin' },
    ],
    [
      'a class ended at an unknown time',
      { kind: 'signedOut', reason: 'SESSION_ENDED', target, endedAt: null, byMe: false },
      { text: { key: 's117.joinLoggedOutNoTime' }, action: 'toLogin' },
    ],
    [
      'a cancelled class',
      { kind: 'signedOut', reason: 'SESSION_CANCELLED', target: null, endedAt: null, byMe: false },
      { title: { key: 's117.joinCancelled' }, text: { key: 's117.joinCancelledLoggedOut' } },
    ],
    ['entering draws no notice', enteringAs(null), null],
  ])('%s', (_what, state, expected) => {
    const notice = joinNoticeOf(state, now);
    if (expected === null) {
      expect(notice).toBeNull();
      return;
    }
    // Every named field, including those that must be absent.
    const named = Object.keys(expected as object) as (keyof JoinNotice)[];
    expect(Object.fromEntries(named.map((key) => [key, notice?.[key]]))).toEqual(expected);
  });
});

describe('mayTryApp', () => {
  const DESKTOP = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36';
  const ANDROID =
    'Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/126.0 Mobile Safari/537.36';
  const IPHONE =
    'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) Mobile/15E148 Safari/604.1';
  const IPAD = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Version/17.5 Safari/605.1.15';
  it.each<[string, string, number, 'STUDENT' | 'TEACHER' | null, boolean]>([
    ['a desktop browser', DESKTOP, 0, 'STUDENT', true],
    ['a desktop browser, unknown role', DESKTOP, 0, null, true],
    ['Android for a student', ANDROID, 5, 'STUDENT', true],
    ['Android for a teacher', ANDROID, 5, 'TEACHER', false],
    ['an iPhone', IPHONE, 5, 'STUDENT', false],
    ['an iPad that calls itself a Mac', IPAD, 5, 'STUDENT', false],
    ['a real Mac', IPAD, 0, 'STUDENT', true],
  ])('%s', (_what, agent, touchPoints, role, tries) => {
    expect(mayTryApp(agent, touchPoints, role)).toBe(tries);
  });
});
