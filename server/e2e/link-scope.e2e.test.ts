// A join link signs its machine in for one class session only. The account behind it is a student
// of other classes too, so only the link's scope keeps that sign-in out of them: every way into a
// class is tried from a link for Toán 4A against the account's open Tiếng Việt class, and from the
// same account's own sign-in, which must get through.
import { print } from 'graphql';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { loadCatalogue, operationDocument } from '../../src/api/testing/catalogue';
import { BoardClient } from './board-clients';
import { signInStudent, startDevServer, type DevServer } from './devserver';

const LINK = 'sDemoAnToan4aOpenNow0001';
const LINK_CLASS = 'ses-toan-4a-open';
const OTHER_SUBJECT = 'sub-tieng-viet-4a';
const OTHER_CLASS = 'ses-tv-4a-later';
const CLOSE_FORBIDDEN = 4403;
const MISMATCH = 'SCOPE_SESSION_MISMATCH';

const catalogue = loadCatalogue();
let server: DevServer;
let linkToken = '';
let ownToken = '';

interface Answer {
  errors?: { extensions?: { code?: string; reason?: string } }[];
}

async function send(name: string, variables: object, token: string, device: string) {
  const { json } = await server.graphql(
    { query: print(operationDocument(catalogue, name)), operationName: name, variables },
    { authorization: `Bearer ${token}`, 'x-veltra-device': device },
  );
  return json as Answer;
}

async function classBoard(sessionId: string): Promise<string> {
  const opened = await server.control('board-open', { sessionId });
  expect(opened.status).toBe(200);
  return (opened.json as { id: string }).id;
}

/** How a board socket of this sign-in ends up: online, or closed with its code. */
async function boardOutcome(boardId: string, token: string, device: string): Promise<string> {
  const who = { token, deviceKey: device, uid: 'acc-an-nguyen' };
  const client = new BoardClient(device, boardId, { base: server.base }, who);
  client.sync.start();
  try {
    for (let waited = 0; waited < 10_000; waited += 50) {
      if (client.state.status === 'online') return 'online';
      const [code] = client.closeCodes;
      if (code !== undefined) return `closed ${code}`;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return 'no answer';
  } finally {
    client.sync.stop();
  }
}

beforeAll(async () => {
  server = await startDevServer(['--dev-control']);
  expect((await server.control('class-open', { sessionId: OTHER_CLASS })).status).toBe(200);
  const redeemed = await server.graphql(
    {
      query: `mutation($token: String!, $device: DeviceInput) {
        redeemJoinLink(token: $token, device: $device) { sessionToken } }`,
      variables: { token: LINK, device: { platform: 'WEB', label: 'link-device' } },
    },
    { 'x-veltra-device': 'link-device' },
  );
  linkToken = (redeemed.json as { data: { redeemJoinLink: { sessionToken: string } } }).data
    .redeemJoinLink.sessionToken;
  ownToken = (await signInStudent(server, 'own-device')).sessionToken;
});
afterAll(() => server?.stop());

describe('a join-link sign-in stays in its class', () => {
  it.each([
    { name: 'ClassroomRoomEntry', variables: { subjectId: OTHER_SUBJECT }, reason: MISMATCH },
    { name: 'ClassroomJoinLobby', variables: { subjectId: OTHER_SUBJECT }, reason: MISMATCH },
    { name: 'ClassroomJoinSession', variables: { subjectId: OTHER_SUBJECT }, reason: MISMATCH },
    { name: 'ClassroomSession', variables: { id: OTHER_CLASS }, reason: MISMATCH },
    {
      name: 'ClassroomReportFocusState',
      variables: {
        input: { sessionId: OTHER_CLASS, state: 'LOCKED', occurredAt: new Date().toISOString() },
      },
      reason: MISMATCH,
    },
    {
      name: 'StudentEnsureWorkspace',
      variables: { sessionId: OTHER_CLASS },
      reason: 'OUT_OF_SCOPE',
    },
  ])('$name of another class is refused to the link only', async ({ name, variables, reason }) => {
    const refused = await send(name, variables, linkToken, 'link-device');
    expect(refused.errors?.[0]?.extensions).toMatchObject({ code: 'FORBIDDEN', reason });
    const own = await send(name, variables, ownToken, 'own-device');
    expect(own.errors ?? []).toEqual([]);
  });

  it("closes the link's board socket to another class's board with 4403", async () => {
    const other = await classBoard(OTHER_CLASS);
    expect(await boardOutcome(other, linkToken, 'link-device')).toBe(`closed ${CLOSE_FORBIDDEN}`);
    expect(await boardOutcome(other, ownToken, 'own-device')).toBe('online');
    // Its own class's board is open to it.
    expect(await boardOutcome(await classBoard(LINK_CLASS), linkToken, 'link-device')).toBe(
      'online',
    );
  });
});
