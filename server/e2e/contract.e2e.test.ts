import { print } from 'graphql';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { loadCatalogue, loadSchema, operationDocument } from '../../src/api/testing/catalogue';
import { answerShapeProblems } from '../../src/api/testing/answer-shape';
import { startDevServer, type DevServer } from './devserver';

const schema = loadSchema();
const catalogue = loadCatalogue();
let server: DevServer;

const operation = (name: string) => operationDocument(catalogue, name);

interface Answer {
  data?: Record<string, unknown>;
  errors?: { message: string; extensions?: Record<string, unknown> }[];
}

/** Sends one of the app's own documents, as the app does, and checks the answer's shape. */
async function send(name: string, variables: object = {}, headers: Record<string, string> = {}) {
  const document = operation(name);
  const response = await server.graphql(
    { query: print(document), operationName: name, variables },
    { 'x-veltra-device': 'contract-device', ...headers },
  );
  expect(response.status).toBe(200);
  const answer = response.json as Answer;
  if (answer.data) expect(answerShapeProblems(schema, document, answer.data)).toEqual([]);
  return answer;
}

const student = {
  username: 'an.nguyen',
  password: 'hocsinh123',
  schoolCode: 'demo',
  client: 'APP',
  surface: 'CLASSROOM',
  device: { platform: 'WINDOWS', label: 'Máy tính Windows (DESKTOP-7QK2M1)' },
};

beforeAll(async () => {
  server = await startDevServer(['--dev-control']);
});
afterAll(() => server.stop());

describe('the development server answers the app documents as selected', () => {
  it('signs in, reads the session and signs out', async () => {
    const login = await send('ClassroomLogin', { input: student });
    const result = login.data?.login as { status: string; sessionToken: string };
    expect(result.status).toBe('OK');
    const auth = { authorization: `Bearer ${result.sessionToken}` };

    const me = await send('ClassroomMe', {}, auth);
    expect(me.data?.me).toMatchObject({ fullName: 'Nguyễn Minh An', school: { code: 'demo' } });

    expect((await send('ClassroomLogout', {}, auth)).data?.logout).toBe(true);
    expect((await send('ClassroomMe', {}, auth)).data).toEqual({
      me: null,
      signedOutReason: 'LOGOUT',
    });
  });

  it('walks the first-password path and looks schools up', async () => {
    const login = await send('ClassroomLogin', {
      input: { ...student, username: 'binh.tran', password: 'doimatkhau1' },
    });
    const pending = login.data?.login as { status: string; passwordChangeTicket: string };
    expect(pending.status).toBe('PASSWORD_CHANGE_REQUIRED');
    const done = await send('ClassroomCompleteFirstPassword', {
      input: { ticket: pending.passwordChangeTicket, newPassword: 'binhtran2024' },
    });
    expect(done.data?.completeFirstPasswordChange).toMatchObject({ status: 'OK' });

    expect((await send('ClassroomSchoolByCode', { code: 'demo' })).data?.schoolByCode).toEqual({
      code: 'demo',
      name: 'Trường Tiểu học Demo',
      logoUrl: null,
    });
    expect((await send('ClassroomSchoolByHost')).data).toEqual({ schoolByHost: null });
  });

  it('reads the day and the card of an ended class', async () => {
    const login = await send('ClassroomLogin', { input: student });
    const auth = {
      authorization: `Bearer ${(login.data?.login as { sessionToken: string }).sessionToken}`,
    };
    const day = (await send('ClassroomMyDay', {}, auth)).data?.myDay as {
      date: string;
      enrolled: boolean;
      lessons: { entry: { sessionId: string | null } }[];
    };
    expect(day.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(day.enrolled).toBe(true);
    expect(day.lessons.map(({ entry }) => entry.sessionId)).toContain('ses-toan-4a-open');

    const card = await send('ClassroomMyCardSummary', { sessionId: 'ses-tv-4a-done' }, auth);
    expect(card.data?.mySessionRecord).toEqual({
      header: { sessionId: 'ses-tv-4a-done', status: 'COMPLETE' },
      starsTotal: 3,
      participated: true,
    });
    await send('ClassroomLogout', {}, auth);
  });

  it('walks into a class: entry, lobby, admission, seat, focus report and leaving', async () => {
    const login = await send('ClassroomLogin', { input: student });
    const auth = {
      authorization: `Bearer ${(login.data?.login as { sessionToken: string }).sessionToken}`,
    };
    const sessionId = 'ses-toan-4a-open';

    const entry = await send('ClassroomRoomEntry', { subjectId: 'sub-toan-4a' }, auth);
    expect(entry.data?.roomEntry).toMatchObject({ state: 'OPEN', session: { id: sessionId } });
    const session = await send('ClassroomSession', { id: sessionId }, auth);
    expect(session.data?.classSession).toMatchObject({ status: 'OPEN', roomLocked: false });

    const first = await send('ClassroomJoinLobby', { subjectId: 'sub-toan-4a' }, auth);
    const firstId = (first.data?.joinLobby as { entry: { id: string } }).entry.id;
    expect((await send('ClassroomLeaveLobby', { entryId: firstId }, auth)).data?.leaveLobby).toBe(
      true,
    );
    const waiting = await send('ClassroomJoinLobby', { subjectId: 'sub-toan-4a' }, auth);
    const entryId = (waiting.data?.joinLobby as { entry: { id: string } }).entry.id;
    expect((await server.control('lobby-admit', { entryId })).status).toBe(200);

    const joined = await send(
      'ClassroomJoinSession',
      { subjectId: 'sub-toan-4a', capabilities: ['BREAKOUT', 'GROUP_INVITE'] },
      auth,
    );
    expect(joined.data?.joinClassSession).toMatchObject({
      outcome: 'TOKEN',
      roomKind: 'MAIN',
      token: { room: sessionId, livekitUrl: 'ws://127.0.0.1:7880' },
    });
    const focus = await send(
      'ClassroomReportFocusState',
      { input: { sessionId, state: 'LOCKED', occurredAt: new Date().toISOString() } },
      auth,
    );
    expect(focus.data?.reportFocusState).toBe(true);
    const left = await send('ClassroomLeaveSession', { sessionId }, auth);
    expect(left.data?.leaveClassSession).toBe(true);
  });

  it('redeems join links into a session for one class until the class ends', async () => {
    const device = { platform: 'WEB', label: 'Chrome trên Windows' };
    const status = await send('ClassroomJoinLinkStatus', { token: 'sDemoAnToan4aOpenNow0001' });
    expect(status.data?.joinLinkStatus).toMatchObject({ state: 'OK' });

    const expired = await send('ClassroomRedeemJoinLink', {
      token: 'sDemoAnTapDocDone0000003',
      device,
    });
    expect(expired.data).toEqual({ redeemJoinLink: null });
    expect(expired.errors?.[0]?.extensions).toMatchObject({
      reason: 'LINK_EXPIRED',
      target: { sessionId: 'ses-tv-4a-done', subjectName: 'Tiếng Việt' },
    });

    const created = await server.control('join-link-create', {
      sessionId: 'ses-toan-4a-open',
      school: 'demo',
      username: 'binh.tran',
    });
    expect(created.status).toBe(200);
    const redeemed = await send('ClassroomRedeemJoinLink', {
      token: (created.json as { token: string }).token,
      device,
    });
    const result = redeemed.data?.redeemJoinLink as { destination: string; sessionToken: string };
    expect(result).toMatchObject({ destination: 'LOBBY', viewer: { fullName: 'Trần Thị Bình' } });
    const auth = { authorization: `Bearer ${result.sessionToken}` };
    expect((await send('ClassroomMe', {}, auth)).data?.me).toMatchObject({
      scopeSessionId: 'ses-toan-4a-open',
    });

    expect((await server.control('class-end', { sessionId: 'ses-toan-4a-open' })).status).toBe(200);
    expect((await send('ClassroomMe', {}, auth)).data).toEqual({
      me: null,
      signedOutReason: 'SESSION_ENDED',
    });
  });

  it('accepts every document of the app: none fails to parse or validate', async () => {
    const rejected: string[] = [];
    for (const { node } of catalogue.operations) {
      const name = node.name?.value ?? '';
      const answer = await send(name);
      const codes = (answer.errors ?? []).map((error) => error.extensions?.code);
      if (
        codes.some(
          (code) => code === 'GRAPHQL_PARSE_FAILED' || code === 'GRAPHQL_VALIDATION_FAILED',
        )
      ) {
        rejected.push(name);
      }
    }
    expect(catalogue.operations).toHaveLength(69);
    expect(rejected).toEqual([]);
  });

  it('refuses operations it does not offer yet with a clean error', async () => {
    const answer = await send('StudentSavedWorks');
    expect(answer.errors?.[0]?.extensions?.code).toBe('UNAVAILABLE');
  });
});

describe('the GraphQL endpoint', () => {
  it('refuses malformed requests with 400 and echoes valid request ids', async () => {
    for (const body of ['{', '[]', { variables: {} }, { query: 1 }]) {
      const response = await server.graphql(body);
      expect(response.status).toBe(400);
    }
    const echoed = await server.graphql(
      { query: print(operation('ClassroomSchoolByHost')) },
      { 'x-request-id': 'w-0123456789abcdef0123456789abcdef' },
    );
    expect(echoed.headers.get('x-request-id')).toBe('w-0123456789abcdef0123456789abcdef');
    const validation = (await server.graphql({ query: '{ nope }' })).json as Answer;
    expect(validation.errors?.[0]?.message).toMatch(/nope/);
    expect(validation.data).toBeUndefined();
  });
});
