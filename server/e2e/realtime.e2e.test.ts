import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

import WebSocket from 'ws';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { signInStudent, startDevServer, type DevServer } from './devserver';

let server: DevServer;

interface Notice {
  type: string;
  [key: string]: unknown;
}

/** A control-channel client that records what it receives and how the socket closed. */
class Channel {
  readonly socket: WebSocket;
  readonly notices: Notice[] = [];
  closed?: { code: number; reason: string };
  private readonly opened: Promise<void>;

  constructor(protocols: string[], on: DevServer = server) {
    this.socket = new WebSocket(`${on.base.replace('http', 'ws')}/ws`, protocols);
    this.socket.on('message', (data: Buffer) =>
      this.notices.push(JSON.parse(data.toString()) as Notice),
    );
    this.socket.on('close', (code, reason) => (this.closed = { code, reason: reason.toString() }));
    this.opened = new Promise((resolve, reject) => {
      this.socket.once('open', () => resolve());
      this.socket.once('error', reject);
    });
  }

  open() {
    return this.opened;
  }

  send(frame: unknown) {
    this.socket.send(typeof frame === 'string' ? frame : JSON.stringify(frame));
  }

  async next(type: string, timeoutMs = 4000): Promise<Notice> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const index = this.notices.findIndex((n) => n.type === type);
      if (index >= 0) return this.notices.splice(index, 1)[0] as Notice;
      if (Date.now() > deadline) throw new Error(`no ${type} within ${timeoutMs} ms`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  async closing(timeoutMs = 4000) {
    const deadline = Date.now() + timeoutMs;
    while (!this.closed) {
      if (Date.now() > deadline) throw new Error('socket still open');
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return this.closed;
  }
}

beforeAll(async () => {
  server = await startDevServer(['--reset']);
});
afterAll(() => server.stop());

describe('control channel', () => {
  it('selects only its own protocol, reports the bus and answers pings', async () => {
    const { sessionToken } = await signInStudent(server, 'device-a');
    const channel = new Channel([`bearer.${sessionToken}`, 'veltra.rt.v1']);
    await channel.open();
    expect(channel.socket.protocol).toBe('veltra.rt.v1');
    expect(await channel.next('bus.status')).toEqual({ type: 'bus.status', ok: true });

    for (const frame of ['not json', '[1]', '"text"', { type: 5 }, { type: 'something.new' }]) {
      channel.send(frame);
    }
    channel.send({ type: 'ping' });
    expect(await channel.next('pong')).toEqual({ type: 'pong', bus_ok: true });

    channel.send({ type: 'watch', session_id: 'ses-toan-4a-open', caps: ['chat.message'] });
    expect(await channel.next('watching')).toMatchObject({ session_id: 'ses-toan-4a-open' });
    channel.send({ type: 'watch', session_id: 'ses-toan-8b-later' });
    expect(await channel.next('error')).toMatchObject({
      code: 'FORBIDDEN',
      session_id: 'ses-toan-8b-later',
    });
    expect(channel.closed).toBeUndefined();
    channel.socket.close();
  });

  it('closes with 4401 and the reason when the sign-in is missing or ends', async () => {
    const stranger = new Channel(['bearer.not-a-token', 'veltra.rt.v1']);
    expect(await stranger.closing()).toEqual({ code: 4401, reason: 'EXPIRED' });
    const anonymous = new Channel(['veltra.rt.v1']);
    expect((await anonymous.closing()).code).toBe(4401);

    const { sessionToken } = await signInStudent(server, 'device-b');
    const channel = new Channel([`bearer.${sessionToken}`, 'veltra.rt.v1']);
    await channel.open();
    await server.graphql(
      { query: 'mutation ClassroomLogout { logout }' },
      { authorization: `Bearer ${sessionToken}` },
    );
    expect(await channel.closing()).toEqual({ code: 4401, reason: 'LOGOUT' });
  });

  it('signs another machine out at once when the student chooses it', async () => {
    // device-a and device-c hold the school's two places; device-d must choose one.
    const first = await signInStudent(server, 'device-a');
    await signInStudent(server, 'device-c');
    const channel = new Channel([`bearer.${first.sessionToken}`, 'veltra.rt.v1']);
    await channel.open();
    const limited = await signInStudent(server, 'device-d');
    expect(limited.status).toBe('DEVICE_LIMIT_REACHED');
    const chosen = limited.deviceLimit.others.find((d) => d.label === 'device-a');
    await server.graphql(
      {
        query: `mutation ClassroomResolveDeviceLimit($ticket: String!, $deviceId: ID!) {
          resolveDeviceLimit(ticket: $ticket, signOutDeviceId: $deviceId) { status } }`,
        variables: { ticket: limited.deviceLimit.ticket, deviceId: chosen?.id },
      },
      { 'x-veltra-device': 'device-d' },
    );
    expect(await channel.closing()).toEqual({ code: 4401, reason: 'USER_CHOICE' });
  });

  // Last: the link's machine takes one of the account's device places.
  it('lets a join-link sign-in watch its own class only', async () => {
    const redeemed = await server.graphql(
      {
        query: `mutation ClassroomRedeemJoinLink($token: String!, $device: DeviceInput) {
          redeemJoinLink(token: $token, device: $device) { sessionToken } }`,
        variables: {
          token: 'sDemoAnToan4aOpenNow0001',
          device: { platform: 'LINUX', label: 'link-device' },
        },
      },
      { 'x-veltra-device': 'link-device' },
    );
    const { sessionToken } = (
      redeemed.json as { data: { redeemJoinLink: { sessionToken: string } } }
    ).data.redeemJoinLink;
    const channel = new Channel([`bearer.${sessionToken}`, 'veltra.rt.v1']);
    await channel.open();
    channel.send({ type: 'watch', session_id: 'ses-tv-4a-later' });
    expect(await channel.next('error')).toMatchObject({
      code: 'FORBIDDEN',
      session_id: 'ses-tv-4a-later',
    });
    channel.send({ type: 'watch', session_id: 'ses-toan-4a-open' });
    expect(await channel.next('watching')).toMatchObject({ session_id: 'ses-toan-4a-open' });
    channel.socket.close();
  });
});

const OPEN_CLASS = 'ses-toan-4a-open';
const JOIN_LOBBY = `mutation ClassroomJoinLobby($subjectId: ID!) {
  joinLobby(subjectId: $subjectId) { state entry { id } } }`;

/** A signed-in device watching the open class. */
async function watcher(room: DevServer, device: string) {
  const { sessionToken } = await signInStudent(room, device);
  const channel = new Channel([`bearer.${sessionToken}`, 'veltra.rt.v1'], room);
  await channel.open();
  channel.send({ type: 'watch', session_id: OPEN_CLASS });
  await channel.next('watching');
  return { channel, token: sessionToken };
}

async function sendNotice(room: DevServer, body: object) {
  const answer = await room.control('notice-send', { sessionId: OPEN_CLASS, ...body });
  expect(answer.status).toBe(200);
  return (answer.json as { version: number }).version;
}

describe('class notices', () => {
  it('never number a class notice lower than before, also after a restart', async () => {
    const data = await mkdtemp(path.join(tmpdir(), 'veltra-restart-'));
    try {
      let room = await startDevServer(['--dev-control'], data);
      const seen: number[] = [];
      for (const round of [1, 2]) {
        const { channel } = await watcher(room, `restart-${round}`);
        for (let i = 0; i < 2; i += 1) {
          const version = await sendNotice(room, {
            type: 'session.changed',
            fields: { parts: [] },
          });
          const notice = await channel.next('session.changed');
          expect(notice).toMatchObject({ session_id: OPEN_CLASS, version });
          seen.push(version);
        }
        channel.socket.close();
        await room.stop();
        if (round === 1) room = await startDevServer(['--dev-control'], data);
      }
      expect(seen).toEqual([...seen].sort((a, b) => a - b));
      expect(new Set(seen).size).toBe(seen.length);
    } finally {
      await rm(data, { recursive: true, force: true });
    }
  });

  it('deliver an addressed notice to its device alone', async () => {
    const room = await startDevServer(['--dev-control']);
    try {
      const a = await watcher(room, 'device-a');
      const b = await watcher(room, 'device-b');
      const lobby = await room.graphql(
        { query: JOIN_LOBBY, variables: { subjectId: 'sub-toan-4a' } },
        { authorization: `Bearer ${a.token}`, 'x-veltra-device': 'device-a' },
      );
      const entryId = (lobby.json as { data: { joinLobby: { entry: { id: string } } } }).data
        .joinLobby.entry.id;
      expect((await room.control('lobby-admit', { entryId })).status).toBe(200);
      expect(await a.channel.next('admitted')).toMatchObject({
        entry_id: entryId,
        session_id: OPEN_CLASS,
      });
      // Notices reach a socket in order: once B has the later class-wide notice, it would
      // already hold the admission if it had been sent there.
      await sendNotice(room, { type: 'session.changed' });
      await b.channel.next('session.changed');
      expect(b.channel.notices.map((n) => n.type)).not.toContain('admitted');
    } finally {
      await room.stop();
    }
  });

  it('follow the bus health and the pong switch of the control API', async () => {
    const room = await startDevServer(['--dev-control']);
    try {
      const { channel } = await watcher(room, 'device-a');
      await channel.next('bus.status');
      await room.control('bus-health', { ok: false });
      expect(await channel.next('bus.status')).toEqual({ type: 'bus.status', ok: false });
      channel.send({ type: 'ping' });
      expect(await channel.next('pong')).toEqual({ type: 'pong', bus_ok: false });

      await room.control('pongs-drop', { on: true });
      channel.send({ type: 'ping' });
      // Frames are handled and answered in order: once the answer to this watch is here, a pong
      // for the ping before it would be here too.
      channel.send({ type: 'watch', session_id: OPEN_CLASS });
      await channel.next('watching');
      expect(channel.notices.filter((n) => n.type === 'pong')).toEqual([]);

      await room.control('pongs-drop', { on: false });
      channel.send({ type: 'ping' });
      expect(await channel.next('pong')).toEqual({ type: 'pong', bus_ok: false });
    } finally {
      await room.stop();
    }
  });
});
