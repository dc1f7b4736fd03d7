// A class of 40 students against the development server: all sign in at once, read their day
// and the room, watch the open lesson, then receive notices sent to the class. Reports p50/p99
// of the GraphQL answers and of the notice fan-out (from the control call to each socket).
import { performance } from 'node:perf_hooks';

import WebSocket from 'ws';
import { afterAll, beforeAll, it } from 'vitest';

import {
  BIG_CLASS_OPEN_SESSION as OPEN_CLASS,
  BIG_CLASS_SUBJECT as SUBJECT,
  bigClassSeed,
  type SeedFile,
} from '../server/e2e/class-seed';
import { startDevServer, type DevServer } from '../server/e2e/devserver';

const STUDENTS = 40;
const NOTICES = 50;

let server: DevServer;
let seed: SeedFile;

const latencies = new Map<string, number[]>();
function record(name: string, ms: number) {
  latencies.set(name, [...(latencies.get(name) ?? []), ms]);
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
}

async function timed<T>(name: string, work: () => Promise<T>): Promise<T> {
  const started = performance.now();
  const result = await work();
  record(name, performance.now() - started);
  return result;
}

const OPERATIONS = {
  ClassroomLogin: `mutation ClassroomLogin($input: LoginInput!) { login(input: $input) { status sessionToken } }`,
  ClassroomMe: `query ClassroomMe { me { id fullName } signedOutReason }`,
  ClassroomMyDay: `query ClassroomMyDay { myDay { date lessons { subjectId entry { state sessionId } } } }`,
  ClassroomRoomEntry: `query ClassroomRoomEntry($subjectId: ID!) { roomEntry(subjectId: $subjectId) { state } }`,
};

async function student(i: number): Promise<WebSocket> {
  const device = { 'x-veltra-device': `bench-device-${i}` };
  const call = (name: keyof typeof OPERATIONS, variables: object, auth: object = {}) =>
    timed(name, () =>
      server.graphql(
        { query: OPERATIONS[name], operationName: name, variables },
        { ...device, ...auth },
      ),
    );
  const login = await call('ClassroomLogin', {
    input: {
      username: `hs${i}`,
      password: 'hocsinh123',
      schoolCode: 'demo',
      client: 'APP',
      device: { platform: 'LINUX', label: `Máy ${i}` },
    },
  });
  const token = (login.json as { data: { login: { sessionToken: string } } }).data.login
    .sessionToken;
  const auth = { authorization: `Bearer ${token}` };
  await call('ClassroomMe', {}, auth);
  await call('ClassroomMyDay', {}, auth);
  await call('ClassroomRoomEntry', { subjectId: SUBJECT }, auth);

  const socket = new WebSocket(`${server.base.replace('http', 'ws')}/ws`, [
    `bearer.${token}`,
    'veltra.rt.v1',
  ]);
  await new Promise<void>((resolve, reject) => {
    socket.on('message', (data: Buffer) => {
      const notice = JSON.parse(data.toString()) as { type: string; sent_at?: number };
      if (notice.type === 'watching') resolve();
      if (notice.type === 'bench.tick' && notice.sent_at !== undefined) {
        record('notice fan-out', performance.now() - notice.sent_at);
      }
    });
    socket.once('open', () => socket.send(JSON.stringify({ type: 'watch', session_id: OPEN_CLASS })));
    socket.once('error', reject);
  });
  return socket;
}

beforeAll(async () => {
  seed = await bigClassSeed(STUDENTS);
  server = await startDevServer(['--dev-control', '--seed', seed.file]);
});
afterAll(async () => {
  await server.stop();
  await seed.remove();
});

it(`${STUDENTS} students sign in, watch a lesson and receive ${NOTICES} class notices`, async () => {
  const sockets = await Promise.all(Array.from({ length: STUDENTS }, (_, i) => student(i + 1)));
  for (let n = 0; n < NOTICES; n += 1) {
    await server.control('notice-send', {
      sessionId: OPEN_CLASS,
      type: 'bench.tick',
      fields: { sent_at: performance.now() },
    });
  }
  const expected = STUDENTS * NOTICES;
  for (let waited = 0; (latencies.get('notice fan-out')?.length ?? 0) < expected; waited += 50) {
    if (waited > 30_000) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  sockets.forEach((socket) => socket.close());

  const rows = [...latencies].map(([name, values]) => ({
    measure: name,
    count: values.length,
    p50_ms: Number(percentile(values, 50).toFixed(2)),
    p99_ms: Number(percentile(values, 99).toFixed(2)),
  }));
  const graphql = [...latencies]
    .filter(([name]) => name !== 'notice fan-out' && name !== 'ClassroomLogin')
    .flatMap(([, values]) => values);
  rows.push({
    measure: 'GraphQL reads (all but sign-in)',
    count: graphql.length,
    p50_ms: Number(percentile(graphql, 50).toFixed(2)),
    p99_ms: Number(percentile(graphql, 99).toFixed(2)),
  });
  console.table(rows);
  console.log(`notices delivered: ${latencies.get('notice fan-out')?.length ?? 0} of ${expected}`);
});
