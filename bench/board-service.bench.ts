// Forty students writing on one class board of the development server, each through the app's
// own BoardSync in Node (all in this one process, which shares the machine with the server).
// Reports the acknowledgement latency (send → Ack) and the fan-out latency (send → delivered at
// every other student) while everyone draws steadily; how long the class takes to drain when
// all forty flush a backlog at once, as a ratio to the least the clients' own pacing allows; a
// GraphQL read's latency while that flood runs and while nothing does; how long a newcomer
// takes to catch up; and the CPU time the server and this process spent.
//
// VELTRA_BENCH_BASELINE=/path/to/an/older/veltra-devserver runs the same rounds against that
// build too, one after the other, so that both designs are measured on the same machine.
import { performance } from 'node:perf_hooks';
import { readFile } from 'node:fs/promises';
import { afterAll, it } from 'vitest';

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
/** The client's flush pacing: this many at once, then this many per second. */
const FLUSH_BURST = 40;
const FLUSH_PER_SECOND = 40;
const FLOOD_MINIMUM_S = Math.max(0, FLOOD_EACH - FLUSH_BURST) / FLUSH_PER_SECOND;
const GRAPHQL_READ_GAP_MS = 20;

let seed: SeedFile | undefined;
let server: DevServer;
const endpoint: Endpoint = { base: '' };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? NaN;
}

afterAll(async () => {
  await seed?.remove();
});

/** CPU seconds (user + system) a process has used so far. */
async function cpuSeconds(pid: number): Promise<number> {
  const fields = (await readFile(`/proc/${pid}/stat`, 'utf8')).split(') ')[1]?.split(' ') ?? [];
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
function ownCpuSeconds(): number {
  const used = process.cpuUsage();
  return (used.user + used.system) / 1e6;
}

/** Reads the class board over GraphQL every few milliseconds until stopped; the latencies. */
function graphqlReads(boardId: string, token: string): { stop: () => Promise<number[]> } {
  const latencies: number[] = [];
  let running = true;
  const loop = (async () => {
    while (running) {
      const at = performance.now();
      await server.graphql(
        { query: 'query StudentBoard($id: ID!) { board(id: $id) { id headSeq } }', variables: { id: boardId } },
        { authorization: `Bearer ${token}`, 'x-veltra-device': 'bench-reader' },
      );
      latencies.push(performance.now() - at);
      await sleep(GRAPHQL_READ_GAP_MS);
    }
  })();
  return {
    stop: async () => {
      running = false;
      await loop;
      return latencies;
    },
  };
}

async function student(boardId: string, n: number): Promise<BoardClient> {
  const sessionId = BIG_CLASS_OPEN_SESSION;
  const accountId = seed?.accountIds[n - 1] ?? '';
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

async function measure(executable?: string) {
  seed ??= await bigClassSeed(WRITERS + 2);
  server = await startDevServer(['--dev-control', '--seed', seed.file], undefined, executable);
  endpoint.base = server.base;
  await server.control('class-open', { sessionId: BIG_CLASS_OPEN_SESSION });
  const opened = await server.control('board-open', { sessionId: BIG_CLASS_OPEN_SESSION });
  const boardId = (opened.json as { id: string }).id;
  const clients = await Promise.all(
    Array.from({ length: WRITERS }, (_, i) => student(boardId, i + 1)),
  );
  const reader = await signInAs(server, `hs${WRITERS + 2}`, 'bench-reader');

  const cpuBefore = { server: await cpuSeconds(server.pid), bench: ownCpuSeconds() };
  const alone = await round(clients.slice(0, 1), STROKES_EACH / 5, DRAWING_PACE_MS);
  const all = await round(clients, STROKES_EACH, DRAWING_PACE_MS);
  const quiet = graphqlReads(boardId, reader.sessionToken);
  await sleep(2_000);
  const quietReads = await quiet.stop();
  // Everyone flushes at once; each client's own limiter paces it (40 at once, then 40 a second).
  const during = graphqlReads(boardId, reader.sessionToken);
  const flood = await round(clients, FLOOD_EACH, 0);
  const floodReads = await during.stop();
  const cpu = {
    server: (await cpuSeconds(server.pid)) - cpuBefore.server,
    bench: ownCpuSeconds() - cpuBefore.bench,
  };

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
  for (const client of [...clients, newcomer]) client.sync.stop();
  await server.stop();
  return { alone, all, flood, quietReads, floodReads, cpu, head, catchUpMs };
}

type Measured = Awaited<ReturnType<typeof measure>>;

function report(design: string, m: Measured) {
  const row = (what: string, values: number[]) => ({
    design,
    measure: what,
    count: values.length,
    p50_ms: Number(percentile(values, 50).toFixed(2)),
    p99_ms: Number(percentile(values, 99).toFixed(2)),
  });
  console.table([
    row('acknowledgement, one writer alone', m.alone.ack),
    row(`acknowledgement, ${WRITERS} writers drawing`, m.all.ack),
    row(`fan-out to the other ${WRITERS - 1}`, m.all.fanOut),
    row(`acknowledgement, all ${WRITERS} flushing ${FLOOD_EACH} at once`, m.flood.ack),
    row('GraphQL board read, nothing else running', m.quietReads),
    row('GraphQL board read, during the flood', m.floodReads),
  ]);
  console.log(
    `${design}: flood of ${m.flood.ops} drained in ${m.flood.seconds.toFixed(2)} s = ` +
      `${(m.flood.seconds / FLOOD_MINIMUM_S).toFixed(2)} × the pacing minimum of ` +
      `${FLOOD_MINIMUM_S.toFixed(2)} s (${(m.flood.ops / m.flood.seconds).toFixed(0)} per second); ` +
      `drawing: ${m.all.ops} in ${m.all.seconds.toFixed(1)} s; a newcomer caught up on ${m.head} ` +
      `operations in ${m.catchUpMs.toFixed(0)} ms; CPU over the rounds: server ` +
      `${m.cpu.server.toFixed(1)} s, load generator ${m.cpu.bench.toFixed(1)} s`,
  );
}

it(`${WRITERS} writers on one board; a flood; a newcomer catches up`, async () => {
  const baseline = process.env.VELTRA_BENCH_BASELINE;
  const designs: [string, string | undefined][] = [
    ...(baseline ? ([['baseline', baseline]] as [string, string][]) : []),
    ['this build', undefined],
  ];
  for (const [design, executable] of designs) report(design, await measure(executable));
});
