// What one hostile client can send through each door, and that the server refuses it clearly and
// goes on serving everyone else.
import WebSocket from 'ws';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { signInAs, signInStudent, startDevServer, type DevServer } from './devserver';

let server: DevServer;

beforeAll(async () => {
  server = await startDevServer(['--reset', '--dev-control']);
});
afterAll(() => server.stop());

/** A JSON array nested `depth` levels deep: [[[…]]]. */
function nested(depth: number): string {
  return '['.repeat(depth) + ']'.repeat(depth);
}

const QUERY = 'query StudentDeep($deep: [String]) { __typename }';

async function stillServes() {
  const health = await fetch(`${server.base}/health`);
  expect(health.status).toBe(200);
  const answer = await server.graphql({ query: '{ __typename }' });
  expect(answer.json).toEqual({ data: { __typename: 'Query' } });
}

/** An open realtime socket of a sign-in, once the server counts it, with what it receives. */
async function openChannel(sessionToken: string) {
  const socket = new WebSocket(`${server.base.replace('http', 'ws')}/ws`, [
    `bearer.${sessionToken}`,
    'veltra.rt.v1',
  ]);
  type Frame = { type: string; [key: string]: unknown };
  const frames: Frame[] = [];
  socket.on('message', (data: Buffer) => frames.push(JSON.parse(data.toString()) as Frame));
  const closed = new Promise<number>((resolve) => socket.on('close', (code) => resolve(code)));
  await new Promise((resolve, reject) => socket.once('open', resolve).once('error', reject));
  const next = async (type: string): Promise<Frame> => {
    for (;;) {
      const index = frames.findIndex((frame) => frame.type === type);
      if (index >= 0) return frames.splice(index, 1)[0] as Frame;
      // A refused sign-in closes the socket at once: fail then, not at the test's timeout.
      if (socket.readyState === WebSocket.CLOSED) throw new Error(`closed before "${type}"`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  await next('bus.status');
  const answersPing = async () => {
    socket.send(JSON.stringify({ type: 'ping' }));
    return (await next('pong')).type === 'pong';
  };
  return { socket, next, closed, answersPing };
}

describe('JSON nested deeper than any reader should follow', () => {
  it('refuses GraphQL variables nested 200 000 deep and serves the next request', async () => {
    const body = `{"query":${JSON.stringify(QUERY)},"variables":{"deep":${nested(200_000)}}}`;
    const answer = await server.graphql(body);
    expect(answer.status).toBe(400);
    expect(answer.json).toMatchObject({ errors: [{ extensions: { code: 'BAD_REQUEST' } }] });
    await stillServes();
  });

  it('refuses a deep control body and runs the next action', async () => {
    const answer = await server.control('bus-health', `{"ok":${nested(200_000)}}`);
    expect(answer.status).toBe(400);
    expect(answer.json).toEqual({ error: 'JSON lồng quá sâu' });
    expect((await server.control('bus-health', { ok: true })).status).toBe(200);
    await stillServes();
  });

  it('refuses a deep realtime frame on an open channel, which keeps working', async () => {
    const channel = await openChannel((await signInStudent(server, 'device-deep')).sessionToken);
    // As deep as the frame size allows: every byte opens or closes an array.
    channel.socket.send(`{"type":"ping","x":${nested(30_000)}}`);
    expect(await channel.next('error')).toEqual({ type: 'error', code: 'BAD_REQUEST' });
    expect(await channel.answersPing()).toBe(true);

    // 200 000 levels no longer fit a frame: the socket is closed as too big, nothing else.
    channel.socket.send(`{"type":"ping","x":${nested(200_000)}}`);
    expect(await channel.closed).toBe(1009);
    await stillServes();
  });
});

describe('what one client may hold', () => {
  it('keeps eight realtime sockets per sign-in, closing the oldest, and leaves others alone', async () => {
    // Two more sign-ins of one account, on two more machines: the limit is per sign-in.
    await server.control('school-device-limit', { school: 'demo', limit: 3 });
    const many = (await signInAs(server, 'an.nguyen', 'device-many')).sessionToken;
    const other = await openChannel(
      (await signInAs(server, 'an.nguyen', 'device-other')).sessionToken,
    );
    const held = [];
    for (let i = 0; i < 8; i += 1) held.push(await openChannel(many));
    const newest = await openChannel(many);

    expect(await held[0]!.closed).toBe(1008);
    for (const channel of [...held.slice(1), newest, other]) {
      expect(await channel.answersPing()).toBe(true);
    }
  });
});
