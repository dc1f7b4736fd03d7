// @vitest-environment jsdom
import type { ApolloLink } from '@apollo/client/link';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildGraphqlClient } from '../api/client/client';
import { answeringTransport } from '../api/client/testing';
import { REPLACED_NOTE_MS } from '../lib/links/rules';
import type { JoinState } from '../lib/links/join-state';
import { cardSession } from './card-session';
import { retryJoin, startJoin, useJoinRun, type JoinFlowDeps } from './join-flow';
import { useJoinLink } from './join-link';
import { useClassroom } from './store';
import { cacheStudent, STUDENT_VIEWER } from './testing/render-app';

// The real client and cache; only the HTTP transport answers from the table below.
const TOKEN = 'sDemoAnToan4aOpenNow0001';
const target = {
  __typename: 'JoinLinkTarget',
  sessionId: 'cs1',
  subjectId: 'sub1',
  role: 'STUDENT',
  title: '',
  subjectName: 'Toán',
  className: '4A',
  schoolName: 'Trường Demo',
  channelName: null,
  startsAt: '2026-09-30T02:00:00Z',
  endsAt: '2026-09-30T02:45:00Z',
  opensAt: '2026-09-30T01:45:00Z',
  validFrom: null,
  validUntil: null,
};
// The redeem answer's viewer carries the common viewer fields only.
const { scopeSessionId: _scope, ...viewer } = STUDENT_VIEWER;
const redeemed = (fields: Record<string, unknown> = {}) => ({
  data: {
    redeemJoinLink: {
      __typename: 'RedeemJoinLinkResult',
      destination: 'LOBBY',
      reused: false,
      replacedFullName: null,
      sessionToken: 'session-token-1',
      target,
      viewer,
      ...fields,
    },
  },
});
const DESKTOP = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/126.0 Safari/537.36';

type Answer = ApolloLink.Result | Error;

function harness(answers: Record<string, Answer | Answer[]>, web = false) {
  const sent: string[] = [];
  const client = buildGraphqlClient({
    uri: 'http://unused/graphql',
    getToken: () => Promise.resolve(null),
    getDeviceKey: () => Promise.resolve('key'),
    transport: answeringTransport((name) => {
      sent.push(name);
      const answer = answers[name];
      const next = Array.isArray(answer) ? answer.shift() : answer;
      return next ?? new Error(`unexpected ${name}`);
    }),
  });
  const cacheAtCheck: unknown[] = [];
  const deps = {
    client,
    inHost: !web,
    deviceInfo: vi.fn(() =>
      Promise.resolve({ platform: 'WEB' as const, label: 'Chrome trên Linux' }),
    ),
    setToken: vi.fn(() => Promise.resolve()),
    setLinkScope: vi.fn(() => Promise.resolve()),
    // The cache as the device check finds it.
    toDeviceCheck: vi.fn((_subjectId: string) => void cacheAtCheck.push(client.extract())),
    sleep: vi.fn(() => Promise.resolve()),
    openApp: vi.fn(() => Promise.resolve(false)),
    userAgent: DESKTOP,
    maxTouchPoints: 0,
  } satisfies JoinFlowDeps;
  return { deps, sent, cacheAtCheck };
}

const state = () => useJoinRun.getState().run?.state;
const settled = (kind: JoinState['kind'] | 'checked', deps?: JoinFlowDeps) =>
  vi.waitFor(() => {
    if (kind === 'checked') expect(deps?.toDeviceCheck).toHaveBeenCalled();
    else expect(state()?.kind).toBe(kind);
  });

beforeEach(() => {
  useJoinRun.setState({ run: null });
  useJoinLink.getState().open(TOKEN);
  cardSession.pick('', null);
});
afterEach(() => vi.restoreAllMocks());

describe('redeeming a join link', () => {
  it('stores the session, then enters the class through the device check', async () => {
    const { deps, sent } = harness({ ClassroomRedeemJoinLink: redeemed() });
    startJoin(TOKEN, 1, deps);
    startJoin(TOKEN, 1, deps); // a second build of the screen starts nothing
    await settled('checked', deps);

    expect(sent).toEqual(['ClassroomRedeemJoinLink']);
    expect(deps.setToken).toHaveBeenCalledWith('session-token-1');
    expect(deps.setLinkScope).toHaveBeenCalledWith({
      subjectId: 'sub1',
      sessionId: 'cs1',
      lesson: 'Toán · 4A',
    });
    expect(deps.sleep).not.toHaveBeenCalled();
    expect(deps.toDeviceCheck).toHaveBeenCalledWith('sub1');
    const link = useJoinLink.getState().link;
    expect(link).toMatchObject({
      token: null,
      autoLobby: 'sub1',
      entered: { sessionId: 'cs1', subjectId: 'sub1' },
    });
    expect(cardSession.get()).toEqual({ subjectId: 'sub1', sessionId: 'cs1' });
  });

  it('shows the replaced account long enough to read before moving on', async () => {
    const { deps, cacheAtCheck } = harness({
      ClassroomRedeemJoinLink: redeemed({ replacedFullName: 'Trần Bình' }),
    });
    // The account signed in before on this computer; the link's session replaces it.
    cacheStudent(deps.client, 'Trần Bình');
    useClassroom.getState().setDraftUsername('binh.tran');
    let wake = () => undefined as void;
    deps.sleep.mockImplementation(() => new Promise<void>((resolve) => (wake = resolve)));
    startJoin(TOKEN, 1, deps);
    await vi.waitFor(() => expect(deps.sleep).toHaveBeenCalledWith(REPLACED_NOTE_MS));
    expect(state()).toMatchObject({
      kind: 'entering',
      replacedFullName: 'Trần Bình',
      viewer: { fullName: 'Nguyễn Minh An' },
    });
    expect(deps.toDeviceCheck).not.toHaveBeenCalled();
    wake();
    await settled('checked', deps);
    expect(cacheAtCheck).toEqual([{}]);
    expect(useClassroom.getState().draftUsername).toBe('');
  });

  it.each([
    ['a staff token, without asking the server', 'tDemoCoLanToan4aOpen0006', {}],
    [
      'a staff destination, storing nothing',
      TOKEN,
      { ClassroomRedeemJoinLink: redeemed({ destination: 'CLASS' }) },
    ],
  ])('refuses %s', async (_what, token, answers) => {
    useJoinLink.getState().open(token);
    const { deps, sent } = harness(answers);
    startJoin(token, 1, deps);
    await settled('failure');
    expect(state()).toEqual({
      kind: 'failure',
      failure: 'LINK_INVALID',
      target: null,
      validFrom: null,
    });
    expect(sent.length).toBe(token === TOKEN ? 1 : 0);
    expect(deps.setToken).not.toHaveBeenCalled();
    expect(useJoinLink.getState().link?.entered).toBeNull();
  });

  it('a failure worth retrying redeems again from the same screen', async () => {
    const { deps } = harness({
      ClassroomRedeemJoinLink: [new TypeError('Failed to fetch'), redeemed()],
    });
    startJoin(TOKEN, 1, deps);
    await settled('failure');
    expect(state()).toMatchObject({ failure: 'NETWORK' });
    retryJoin(deps);
    await settled('checked', deps);
  });

  it('the same token opened again starts over; a rebuilt screen does not', async () => {
    const { deps, sent } = harness({
      ClassroomRedeemJoinLink: [new TypeError('Failed to fetch'), redeemed()],
    });
    startJoin(TOKEN, 1, deps);
    await settled('failure');
    startJoin(TOKEN, 1, deps);
    expect(sent).toEqual(['ClassroomRedeemJoinLink']);
    startJoin(TOKEN, 2, deps);
    await settled('checked', deps);
    expect(sent).toEqual(['ClassroomRedeemJoinLink', 'ClassroomRedeemJoinLink']);
  });

  it('a token that cannot be stored enters nothing', async () => {
    const { deps } = harness({ ClassroomRedeemJoinLink: redeemed() });
    deps.setToken.mockRejectedValue(new Error('keyring locked'));
    startJoin(TOKEN, 1, deps);
    await settled('failure');
    expect(state()).toMatchObject({ failure: 'SERVER' });
    expect(deps.toDeviceCheck).not.toHaveBeenCalled();
  });
});

describe('the web edition tries the installed app once per token', () => {
  const status = (state: string) => ({
    data: { joinLinkStatus: { __typename: 'JoinLinkStatus', state, validFrom: null } },
  });

  it('hands a valid link to the app and stays there when the app took it', async () => {
    const { deps, sent } = harness({ ClassroomJoinLinkStatus: status('OK') }, true);
    deps.openApp.mockResolvedValue(true);
    startJoin(TOKEN, 1, deps);
    await settled('appOpened');
    expect(deps.openApp).toHaveBeenCalledWith(`veltra://j/${TOKEN}`);
    expect(sent).toEqual(['ClassroomJoinLinkStatus']);
    expect(useJoinLink.getState().link?.appTried).toBe(true);
  });

  it('redeems when the app did not take it, and does not try again after a reload', async () => {
    const { deps } = harness(
      { ClassroomJoinLinkStatus: status('OK'), ClassroomRedeemJoinLink: redeemed() },
      true,
    );
    startJoin(TOKEN, 1, deps);
    await settled('checked', deps);
    expect(deps.openApp).toHaveBeenCalledTimes(1);

    useJoinRun.setState({ run: null });
    useJoinLink.getState().patch({ token: TOKEN });
    const again = harness({ ClassroomRedeemJoinLink: redeemed() }, true);
    startJoin(TOKEN, 1, again.deps);
    await settled('checked', again.deps);
    expect(again.deps.openApp).not.toHaveBeenCalled();
  });

  it('a link the server would refuse is redeemed at once, to show why', async () => {
    const refusal = {
      data: { redeemJoinLink: null },
      errors: [{ message: 'x', extensions: { code: 'FORBIDDEN', reason: 'LINK_EXPIRED' } }],
    };
    const { deps } = harness(
      { ClassroomJoinLinkStatus: status('ENDED'), ClassroomRedeemJoinLink: refusal },
      true,
    );
    startJoin(TOKEN, 1, deps);
    await settled('failure');
    expect(state()).toMatchObject({ failure: 'LINK_EXPIRED' });
    expect(deps.openApp).not.toHaveBeenCalled();
  });
});
