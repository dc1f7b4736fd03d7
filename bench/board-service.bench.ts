// Forty students writing on one class board of the development server, each through the app's
// own BoardSync in Node (all in this one process, which shares the machine with the server).
// Reports the acknowledgement latency (send → Ack) and the fan-out latency (send → delivered at
// every other student) while everyone draws steadily, both also as a ratio to one student
// drawing alone in the same run; the operations per second committed when all forty flush a
// backlog at once; and how long a newcomer takes to catch up on the 10 000 operations written.
import { performance } from 'node:perf_hooks';
import { afterAll, beforeAll, it } from 'vitest';

import { MemoryQueue } from '@veltra/classroom-kit/queue';

import { BoardClient, type Endpoint } from '../server/e2e/board-clients';
import { BIG_CLASS_OPEN_SESSION, bigClassSeed, type SeedFile } from '../server/e2e/class-seed';
import { signInAs, startDevServer, type DevServer } from '../server/e2e/devserver';

const WRITERS = 40;
const STROKES_EACH = 250;
/** A student drawing steadily: one finished stroke piece every quarter of a second. */
const DRAWING_PACE_MS = 250;
/** Strokes each writer queues at once in the flood round (a long offline flush). */
const FLOOD_EACH = 100;

let seed: SeedFile;
let server: DevServer;
const endpoint: Endpoint = { base: '' };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
}

beforeAll(async () => {
  seed = await bigClassSeed(WRITERS + 1);
  server = await startDevServer(['--dev-control', '--seed', seed.file]);
  endpoint.base = server.base;
});
afterAll(async () => {
  await server?.stop();
  await seed?.remove();
});

async function student(boardId: string, n: number): Promise<BoardClient> {
  const sessionId = BIG_CLASS_OPEN_SESSION;
  const accountId = seed.accountIds[n - 1] ?? '';
  const device = `bench-board-${n}`;
  const login = await signInAs(server, `hs${n}`, device);
  await server.control('board-grant', { sessionId, accountId });
  const who = { token: login.sessionToken, deviceKey: device, uid: accountId };
  // The queue is not what is measured here: an in-memory one keeps the one Node process light.
  const client = new BoardClient(`hs${n}`, boardId, endpoint, who, new MemoryQueue());
  client.sync.start();
  await client.whenReady();
  return client;
}

interface Round {
  ack: number[];
  fanOut: number[];
  seconds: number;
  ops: number;
}

/** Each writer draws its strokes at its pace; the others' deliveries time the fan-out. */
async function round(writers: BoardClient[], strokes: number, paceMs: number): Promise<Round> {
  const sentAt = new Map<string, number>();
  const ack: number[] = [];
  const fanOut: number[] = [];
  const stops = writers.map((client) =>
    client.sync.listen(({ op, own }) => {
      const at = sentAt.get(op.opId);
      if (!own && at !== undefined) fanOut.push(performance.now() - at);
    }),
  );
  const started = performance.now();
  await Promise.all(
    writers.map(async (client, w) => {
      const settled: Promise<unknown>[] = [];
      for (let n = 0; n < strokes; n += 1) {
        const x = (w * 997 + n * 31) % 20_000;
        const opId = client.draw([x, n, x + 200, n + 300]);
        const at = performance.now();
        sentAt.set(opId, at);
        settled.push(client.sync.whenSettled(opId).then(() => ack.push(performance.now() - at)));
        if (paceMs > 0) await sleep(paceMs);
      }
      await Promise.all(settled);
    }),
  );
  const seconds = (performance.now() - started) / 1000;
  const expectedFanOut = writers.length > 1 ? writers.length * strokes * (writers.length - 1) : 0;
  for (let waited = 0; fanOut.length < expectedFanOut && waited < 30_000; waited += 50) {
    await sleep(50);
  }
  stops.forEach((stop) => stop());
  return { ack, fanOut, seconds, ops: writers.length * strokes };
}

it(`${WRITERS} writers on one board; a newcomer catches up`, async () => {
  await server.control('class-open', { sessionId: BIG_CLASS_OPEN_SESSION });
  const opened = await server.control('board-open', { sessionId: BIG_CLASS_OPEN_SESSION });
  const boardId = (opened.json as { id: string }).id;
  const clients = await Promise.all(
    Array.from({ length: WRITERS }, (_, i) => student(boardId, i + 1)),
  );

  const alone = await round(clients.slice(0, 1), STROKES_EACH / 5, DRAWING_PACE_MS);
  const all = await round(clients, STROKES_EACH, DRAWING_PACE_MS);
  // Everyone flushes at once; each client's own limiter paces it (40 at once, then 40 a second).
  const flood = await round(clients, FLOOD_EACH, 0);

  const head = clients[0]?.state.headSeq ?? 0;
  const accountId = seed.accountIds[WRITERS] ?? '';
  const login = await signInAs(server, `hs${WRITERS + 1}`, 'bench-newcomer');
  await server.control('board-grant', { sessionId: BIG_CLASS_OPEN_SESSION, accountId });
  const newcomer = new BoardClient('newcomer', boardId, endpoint, {
    token: login.sessionToken,
    deviceKey: 'bench-newcomer',
    uid: accountId,
  });
  const catchUpStarted = performance.now();
  newcomer.sync.start();
  while (newcomer.state.lastSeq < head) await sleep(5);
  const catchUpMs = performance.now() - catchUpStarted;

  const row = (measure: string, values: number[], baseline: number[]) => ({
    measure,
    count: values.length,
    p50_ms: Number(percentile(values, 50).toFixed(2)),
    p99_ms: Number(percentile(values, 99).toFixed(2)),
    p50_vs_alone: Number((percentile(values, 50) / percentile(baseline, 50)).toFixed(2)),
  });
  console.table([
    row('acknowledgement, one writer alone', alone.ack, alone.ack),
    row(`acknowledgement, ${WRITERS} writers`, all.ack, alone.ack),
    row(`fan-out to the other ${WRITERS - 1}`, all.fanOut, alone.ack),
    row(`acknowledgement, all ${WRITERS} flushing ${FLOOD_EACH} at once`, flood.ack, alone.ack),
  ]);
  console.log(
    `drawing: ${all.ops} operations in ${all.seconds.toFixed(1)} s ` +
      `(${(all.ops / all.seconds).toFixed(0)} per second); flood: ${flood.ops} operations ` +
      `committed in ${flood.seconds.toFixed(1)} s (${(flood.ops / flood.seconds).toFixed(0)} per second)`,
  );
  console.log(`a newcomer caught up on ${head} operations in ${catchUpMs.toFixed(0)} ms`);
  for (const client of [...clients, newcomer]) client.sync.stop();
});
