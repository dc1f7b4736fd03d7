import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { signInStudent, startDevServer, type DevServer } from './devserver';

let server: DevServer;

beforeAll(async () => {
  server = await startDevServer(['--dev-control']);
});
afterAll(() => server.stop());

const SCHOOL = {
  query: 'query ClassroomSchoolByCode($code: String!) { schoolByCode(code: $code) { name } }',
  operationName: 'ClassroomSchoolByCode',
  variables: { code: 'demo' },
};

describe('the control API', () => {
  it('is absent unless the server is started with --dev-control', async () => {
    const plain = await startDevServer();
    try {
      const response = await fetch(`${plain.base}/dev/reset`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: '{}',
      });
      expect(response.status).toBe(404);
    } finally {
      await plain.stop();
    }
  });

  it.each([
    ['a form post another site could send', 'reset', '{}', { 'content-type': 'text/plain' }, 415],
    ['a foreign origin', 'reset', '{}', { origin: 'http://evil.example' }, 403],
    ['an unknown action', 'no-such-action', '{}', {}, 404],
    ['a body that is not JSON', 'clock-set', '{"offsetMs":', {}, 400],
    ['a body that is not an object', 'clock-set', '[1]', {}, 400],
    ['a missing field', 'clock-set', '{}', {}, 400],
    ['an over-long delay', 'operation-fault', '{"operation":"X","delayMs":999999}', {}, 400],
  ])('refuses %s', async (_case, action, body, headers, status) => {
    const answer = await server.control(action, body, headers);
    expect(answer.status).toBe(status);
    expect(answer.json).toEqual({ error: expect.any(String) as string });
  });

  it('lists its actions for the console', async () => {
    const listed = (await (await fetch(`${server.base}/dev/actions`)).json()) as object;
    expect(Object.keys(listed)).toEqual(
      expect.arrayContaining(['clock-set', 'operation-fault', 'faults-clear', 'reset']),
    );
  });

  it('shifts the server clock', async () => {
    const before = Date.now();
    const answer = await server.control('clock-set', { offsetMs: 3_600_000 });
    expect(answer.status).toBe(200);
    const { now } = answer.json as { now: number };
    expect(now).toBeGreaterThanOrEqual(before + 3_600_000);
    await server.control('clock-set', { offsetMs: 0 });
  });
});

describe('fault injection', () => {
  it('refuses a named operation with the given code and reason, then lets it through again', async () => {
    await server.control('operation-fault', {
      operation: 'ClassroomSchoolByCode',
      code: 'UNAVAILABLE',
      reason: 'MAINTENANCE',
    });
    const refused = await server.graphql(SCHOOL);
    expect(refused.status).toBe(200);
    expect(refused.json).toMatchObject({
      data: null,
      errors: [{ extensions: { code: 'UNAVAILABLE', reason: 'MAINTENANCE' } }],
    });

    await server.control('operation-fault', { operation: 'ClassroomSchoolByCode' });
    const served = await server.graphql(SCHOOL);
    expect(served.json).toEqual({ data: { schoolByCode: { name: 'Trường Tiểu học Demo' } } });
  });

  it('delays a named operation without holding up the others', async () => {
    await server.control('operation-fault', { operation: 'ClassroomSchoolByCode', delayMs: 1500 });
    const order: string[] = [];
    const slow = server.graphql(SCHOOL).then(() => order.push('delayed'));
    const fast = server
      .graphql({
        ...SCHOOL,
        operationName: 'Other',
        query: SCHOOL.query.replace('Classroom', 'Other'),
      })
      .then(() => order.push('other'));
    await Promise.all([slow, fast]);
    expect(order).toEqual(['other', 'delayed']);
    await server.control('faults-clear');
  });
});

describe('reset', () => {
  it('restores the seed and ends every sign-in', async () => {
    const token = (await signInStudent(server, 'reset-device')).sessionToken;
    const me = () =>
      server.graphql(
        { query: 'query ClassroomMe { me { id } }', operationName: 'ClassroomMe' },
        { authorization: `Bearer ${token}`, 'x-veltra-device': 'reset-device' },
      );
    expect((await me()).json).toMatchObject({ data: { me: { id: expect.any(String) as string } } });

    const reset = await server.control('reset');
    expect(reset).toEqual({ status: 200, json: { reset: true, signInsDropped: 1 } });
    expect((await me()).json).toEqual({ data: { me: null } });
    expect((await server.graphql(SCHOOL)).json).toEqual({
      data: { schoolByCode: { name: 'Trường Tiểu học Demo' } },
    });
  });
});

describe('the demo teacher', () => {
  it('lets a waiting student in after a few seconds', async () => {
    const demo = await startDevServer(['--dev-control', '--demo-teacher']);
    try {
      const token = (await signInStudent(demo, 'demo-device')).sessionToken;
      const joined = await demo.graphql(
        {
          query: `mutation ClassroomJoinLobby($subjectId: ID!) {
            joinLobby(subjectId: $subjectId) { entry { id } } }`,
          variables: { subjectId: 'sub-toan-4a' },
        },
        { authorization: `Bearer ${token}`, 'x-veltra-device': 'demo-device' },
      );
      const entryId = (joined.json as { data: { joinLobby: { entry: { id: string } } } }).data
        .joinLobby.entry.id;
      const waitingIds = async () => {
        const { json } = await demo.control('overview');
        const sessions = (json as { classSessions: { lobby: { entryId: string }[] }[] })
          .classSessions;
        return sessions.flatMap((session) => session.lobby.map((entry) => entry.entryId));
      };
      expect(await waitingIds()).toContain(entryId);
      await expect.poll(waitingIds, { timeout: 10_000, interval: 250 }).not.toContain(entryId);
    } finally {
      await demo.stop();
    }
  });
});
