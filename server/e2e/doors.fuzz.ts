// A hostile client at every door of the development server: inputs grown from the seeds in
// server/fuzz/seeds/<door>/ by a seeded random mutator, sent for FUZZ_SECONDS per door (default 20). Any
// answer is fine; the server must stay up and keep answering. Run against the sanitizer build,
// whose report the failure shows:
//   VELTRA_DEVSERVER=build-sanitize/server/veltra-devserver FUZZ_SECONDS=120 \
//     npx vitest run --config server/e2e/vitest.fuzz.config.ts
import { fromJson, toBinary, type JsonValue } from '@bufbuild/protobuf';
import { readdirSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import path from 'node:path';
import WebSocket from 'ws';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ClientFrameSchema } from '../../packages/classroom-kit/src/board/generated/veltra/collab/v1/sync_pb';
import { signInStudent, startDevServer, type DevServer } from './devserver';

const SECONDS = Number(process.env.FUZZ_SECONDS ?? 20);
const SEED = Number(process.env.FUZZ_SEED ?? 20261214);
const SESSION = 'ses-toan-4a-open';

let server: DevServer;
let token = '';
let boardId = '';
const ran: Record<string, number> = {};

/** Small, fast, seeded (mulberry32): the same FUZZ_SEED replays the same inputs. */
function seeded(seed: number) {
  let state = seed >>> 0;
  return (below: number) => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) % below) >>> 0;
  };
}
const random = seeded(SEED);

/** Pieces that readers of text, JSON and numbers tend to mishandle. */
const TRICKS = [
  '['.repeat(5000),
  '{"a":'.repeat(3000),
  '\u0000',
  '"\\ud800"',
  '\\u0000',
  '1e999',
  '-0',
  '18446744073709551616',
  '-9223372036854775809',
  '%',
  '%zz',
  '%00',
  '\xff\xfe',
  'null',
  '""',
  '{}',
  '[]',
  '"' + 'x'.repeat(70_000) + '"',
].map((text) => Buffer.from(text, 'latin1'));

function seedsOf(door: string): Buffer[] {
  const dir = path.join(import.meta.dirname, '../fuzz/seeds', door);
  return readdirSync(dir).map((name) => readFileSync(path.join(dir, name)));
}

/** One to four random edits of one of the seeds (sometimes spliced with another). */
function mutant(seeds: Buffer[]): Buffer {
  let bytes = Buffer.from(seeds[random(seeds.length)]!);
  for (let edits = 1 + random(4); edits > 0; edits -= 1) {
    const at = random(bytes.length + 1);
    const upTo = at + random(bytes.length - at + 1);
    switch (random(6)) {
      case 0:
        if (bytes.length > 0) bytes[Math.min(at, bytes.length - 1)] = random(256);
        break;
      case 1:
        bytes = Buffer.concat([bytes.subarray(0, at), bytes.subarray(upTo)]);
        break;
      case 2:
        bytes = Buffer.concat([
          bytes.subarray(0, at),
          TRICKS[random(TRICKS.length)]!,
          bytes.subarray(at),
        ]);
        break;
      case 3:
        bytes = Buffer.concat([
          bytes.subarray(0, upTo),
          bytes.subarray(at, upTo),
          bytes.subarray(upTo),
        ]);
        break;
      case 4: {
        const other = seeds[random(seeds.length)]!;
        bytes = Buffer.concat([bytes.subarray(0, at), other.subarray(random(other.length + 1))]);
        break;
      }
      default:
        bytes = bytes.subarray(0, at);
    }
  }
  return bytes;
}

/** One raw HTTP/1.1 exchange, so that header bytes can be anything; the status, 0 if none. */
function exchange(head: string[], body: Buffer): Promise<number> {
  const port = Number(new URL(server.base).port);
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    let answer = '';
    socket.on('data', (chunk) => (answer += chunk.toString('latin1')));
    socket.on('error', () => undefined);
    socket.on('close', () => resolve(Number(/^HTTP\/1\.1 (\d{3})/.exec(answer)?.[1] ?? 0)));
    socket.end(
      Buffer.concat([
        Buffer.from(
          [...head, `Content-Length: ${body.length}`, 'Connection: close', '', ''].join('\r\n'),
          'latin1',
        ),
        body,
      ]),
    );
  });
}

/** Runs `one` with fresh inputs until the time is up, checking the server lives throughout. */
async function hammer(door: string, one: () => Promise<unknown>) {
  const until = Date.now() + SECONDS * 1000;
  let count = 0;
  while (Date.now() < until) {
    await one();
    count += 1;
    if (!server.running())
      throw new Error(`the server died at the ${door} door:\n${server.output()}`);
  }
  ran[door] = count;
  expect((await fetch(`${server.base}/health`)).status).toBe(200);
}

const headerSeeds = [
  'Authorization: Bearer ',
  'X-Veltra-Device: fuzz',
  'X-Request-ID: w-0123456789abcdef',
  'Content-Type: application/json',
  'X-Requested-With: veltra',
].map((line) => Buffer.from(line, 'latin1'));

beforeAll(async () => {
  server = await startDevServer(['--reset', '--dev-control']);
  token = (await signInStudent(server, 'fuzz-device')).sessionToken;
  await server.control('class-open', { sessionId: SESSION });
  boardId = ((await server.control('board-open', { sessionId: SESSION })).json as { id: string })
    .id;
});
afterAll(async () => {
  console.log('inputs per door:', ran);
  await server.stop();
});

describe('doors of the development server', () => {
  it('GraphQL requests: body, variables, operation name and headers', async () => {
    const bodies = seedsOf('graphql');
    await hammer('graphql', () => {
      const headers = [
        'POST /edu/graphql HTTP/1.1',
        'Host: 127.0.0.1',
        'X-Requested-With: veltra',
        `Authorization: Bearer ${random(2) ? token : 'x'}`,
      ];
      if (random(3) === 0)
        headers.push(
          mutant(headerSeeds)
            .toString('latin1')
            .replace(/[\r\n]/g, ''),
        );
      return exchange(headers, mutant(bodies));
    });
  });

  it('control bodies of every action', async () => {
    const actions = Object.keys(
      (await (await fetch(`${server.base}/dev/actions`)).json()) as object,
    );
    const bodies = seedsOf('control');
    // Actions that would end the run itself or wipe what the other doors use stay out.
    const allowed = actions.filter(
      (name) => !['reset', 'session-revoke', 'password-reset'].includes(name),
    );
    await hammer('control', () =>
      exchange(
        [
          `POST /edu/dev/${allowed[random(allowed.length)]} HTTP/1.1`,
          'Host: 127.0.0.1',
          'Content-Type: application/json',
        ],
        mutant(bodies),
      ),
    );
  });

  it('history and snapshot query strings', async () => {
    const queries = seedsOf('history');
    await hammer('history', () => {
      const query = mutant(queries)
        .toString('latin1')
        .replace(/[^!-~]/g, '%20'); // a request line holds printable ASCII only
      const target = random(2)
        ? `/edu/collab/boards/${boardId}/ops?${query}`
        : `/edu/collab/boards/${boardId}/pages/${query.slice(0, 40)}/snapshot?${query}`;
      return exchange(
        [
          `GET ${target} HTTP/1.1`,
          'Host: 127.0.0.1',
          'X-Requested-With: veltra',
          `Authorization: Bearer ${token}`,
          'X-Veltra-Device: fuzz-device',
        ],
        Buffer.alloc(0),
      );
    });
  });

  it('realtime frames on a signed-in channel', async () => {
    const frames = seedsOf('realtime');
    await hammer('realtime', () => socketRound('ws', ['veltra.rt.v1'], [], frames, false));
  });

  it('board frames after a valid greeting', async () => {
    const encode = (json: unknown) =>
      Buffer.from(toBinary(ClientFrameSchema, fromJson(ClientFrameSchema, json as JsonValue)));
    const frames = seedsOf('board').map((seed) => encode(JSON.parse(seed.toString())));
    const hello = encode({ hello: { protoVersion: 1, boardId } });
    await hammer('board', () => socketRound('collab', ['veltra.collab.v1'], [hello], frames, true));
  });
});

/** Opens a socket, sends `first` and then up to 50 mutants, and closes it (or sees it closed). */
async function socketRound(
  pathname: string,
  protocols: string[],
  first: Buffer[],
  seeds: Buffer[],
  binary: boolean,
) {
  const socket = new WebSocket(`${server.base.replace('http', 'ws')}/${pathname}`, [
    `bearer.${token}`,
    ...protocols,
  ]);
  socket.on('error', () => undefined);
  const closed = new Promise((resolve) => socket.on('close', resolve));
  const opened = await Promise.race([
    new Promise((resolve) => socket.once('open', () => resolve(true))),
    closed.then(() => false),
  ]);
  if (!opened) return;
  for (const frame of first) socket.send(frame, { binary });
  for (let n = random(50); n > 0 && socket.readyState === WebSocket.OPEN; n -= 1) {
    socket.send(mutant(seeds), { binary });
  }
  socket.close();
  await closed;
}
