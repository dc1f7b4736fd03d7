// The media stand-in as the app's adapter reaches it: the room token from a real join, read back
// over HTTP while the control API scripts the room.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { signInStudent, startDevServer, type DevServer } from './devserver';

const OPEN_CLASS = 'ses-toan-4a-open';
const DEVICE = 'device-media';

let server: DevServer;

beforeAll(async () => {
  server = await startDevServer(['--dev-control', '--media-stand-in']);
});
afterAll(() => server.stop());

const JOIN_LOBBY = `mutation ClassroomJoinLobby($subjectId: ID!) {
  joinLobby(subjectId: $subjectId) { state entry { id } } }`;
const JOIN = `mutation ClassroomJoinSession($subjectId: ID!) {
  joinClassSession(subjectId: $subjectId) { outcome token { livekitUrl token } } }`;

async function call(query: string, sessionToken: string): Promise<Record<string, unknown>> {
  const answer = await server.graphql(
    { query, variables: { subjectId: 'sub-toan-4a' } },
    { authorization: `Bearer ${sessionToken}`, 'x-veltra-device': DEVICE },
  );
  return (answer.json as { data: Record<string, unknown> }).data;
}

async function readRoom(token: string): Promise<{ status: number; room: Record<string, unknown> }> {
  const response = await fetch(`${server.base}/media/room`, {
    method: 'POST',
    headers: { authorization: `Bearer ${token}` },
  });
  return { status: response.status, room: (await response.json()) as Record<string, unknown> };
}

describe('the media stand-in', () => {
  it('hands out its own address and shows the scripted room to the token’s holder', async () => {
    const { sessionToken } = await signInStudent(server, DEVICE);
    const lobby = (await call(JOIN_LOBBY, sessionToken)).joinLobby as { entry: { id: string } };
    await server.control('lobby-admit', { entryId: lobby.entry.id });
    const joined = (await call(JOIN, sessionToken)).joinClassSession as {
      outcome: string;
      token: { livekitUrl: string; token: string };
    };
    expect(joined.outcome).toBe('TOKEN');
    expect(joined.token.livekitUrl).toBe('/edu/media');

    const overview = (await server.control('overview')).json as {
      classSessions: { id: string; inRoom: { fullName: string; deviceLabel: string }[] }[];
    };
    expect(overview.classSessions.find((s) => s.id === OPEN_CLASS)?.inRoom).toEqual([
      { accountId: 'acc-an-nguyen', fullName: 'Nguyễn Minh An', deviceLabel: DEVICE },
    ]);

    await server.control('media-participant', {
      sessionId: OPEN_CLASS,
      identity: 'acc-teacher-lan',
      name: 'Phạm Thị Lan',
    });
    await server.control('media-speaking', {
      sessionId: OPEN_CLASS,
      identity: 'acc-teacher-lan',
      speaking: true,
    });
    const { status, room } = await readRoom(joined.token.token);
    expect(status).toBe(200);
    expect(room).toMatchObject({
      state: 'connected',
      leave: null,
      participants: [{ identity: 'acc-teacher-lan', name: 'Phạm Thị Lan', speaking: true }],
    });

    await server.control('media-disconnect', {
      sessionId: OPEN_CLASS,
      accountId: 'acc-an-nguyen',
      reason: 'duplicate',
    });
    expect((await readRoom(joined.token.token)).room.leave).toBe('duplicate');
    expect((await readRoom(joined.token.token)).room.leave).toBeNull();
  });

  it.each([
    ['no token', {}],
    ['a token of another server', { authorization: 'Bearer a.b.c' }],
  ])('refuses %s', async (_case, headers) => {
    const response = await fetch(`${server.base}/media/room`, { method: 'POST', headers });
    expect(response.status).toBe(401);
  });
});
