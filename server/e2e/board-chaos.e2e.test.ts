// A class writing on one board through a rough network: twenty students' real BoardSync and
// durable queues (in Node, over an in-memory IndexedDB each) draw at random while their sockets
// are cut at random and the server is killed with SIGKILL and started again on the same data.
// Whatever happens, every stroke must be settled once, the history must have no gap, nobody may
// be closed for sending too fast, and every student must end up with the server's page.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';

import { BoardClient, objectsById, serverObjects, type Endpoint } from './board-clients';
import { BIG_CLASS_OPEN_SESSION, bigClassSeed, type SeedFile } from './class-seed';
import { signInAs, startDevServer, type DevServer } from './devserver';

const CLIENTS = 20;
const STROKES_EACH = 30;
const CLOSE_TOO_FAST = 1008;

let seed: SeedFile;
let dataDir: string;
let server: DevServer;
const endpoint: Endpoint = { base: '' };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** A small seeded generator, so that a failing run can be replayed. */
function seeded(seed: number): (n: number) => number {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

async function eventually(what: string, done: () => boolean, timeoutMs = 90_000): Promise<void> {
  for (let waited = 0; !done(); waited += 100) {
    if (waited > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

async function startServer(): Promise<void> {
  server = await startDevServer(['--dev-control', '--seed', seed.file], dataDir);
  endpoint.base = server.base;
}

beforeAll(async () => {
  seed = await bigClassSeed(CLIENTS);
  dataDir = await mkdtemp(path.join(tmpdir(), 'veltra-chaos-'));
  await startServer();
});
afterAll(async () => {
  await server?.stop();
  await rm(dataDir, { recursive: true, force: true });
  await seed?.remove();
});

async function classBoardWithWriters(): Promise<{ boardId: string; clients: BoardClient[] }> {
  const sessionId = BIG_CLASS_OPEN_SESSION;
  await server.control('class-open', { sessionId });
  const opened = await server.control('board-open', { sessionId });
  expect(opened.status).toBe(200);
  const boardId = (opened.json as { id: string }).id;
  const clients = await Promise.all(
    seed.accountIds.map(async (accountId, i) => {
      const device = `chaos-device-${i + 1}`;
      const login = await signInAs(server, `hs${i + 1}`, device);
      const granted = await server.control('board-grant', { sessionId, accountId });
      expect(granted.status).toBe(200);
      const who = { token: login.sessionToken, deviceKey: device, uid: accountId };
      return new BoardClient(`hs${i + 1}`, boardId, endpoint, who);
    }),
  );
  return { boardId, clients };
}

/** Every committed operation of the board, page after page. */
async function fullHistory(client: BoardClient) {
  const ops = [];
  for (let since = 0; ;) {
    const page = await client.sync.loadOps(since, 500);
    ops.push(...page.ops);
    const last = page.ops.at(-1);
    if (!page.more || !last) return ops;
    since = Number(last.seq);
  }
}

it(`${CLIENTS} students draw on one board through cut sockets and a killed server`, async () => {
  const { clients } = await classBoardWithWriters();
  for (const client of clients) client.sync.start();
  await Promise.all(clients.map((client) => client.whenReady()));

  const random = seeded(20261214);
  let drawnTotal = 0;
  const drawing = Promise.all(
    clients.map(async (client) => {
      for (let n = 0; n < STROKES_EACH; n += 1) {
        const x = random(20_000);
        const y = random(20_000);
        client.draw([x, y, x + random(400), y + random(400), x + 10, y + 900]);
        drawnTotal += 1;
        await sleep(20 + random(120));
      }
    }),
  );
  let drawn = false;
  const cutting = (async () => {
    while (!drawn) {
      await sleep(150 + random(250));
      clients[random(clients.length)]?.cut();
    }
  })();
  // The server dies mid-class, with strokes settled and strokes in flight.
  const settled = () => clients.reduce((sum, client) => sum + client.outcomes.size, 0);
  await eventually('strokes settled and strokes in flight', () => {
    const done = settled();
    return done >= (CLIENTS * STROKES_EACH) / 4 && done < drawnTotal;
  });
  const drawnBeforeDeath = drawnTotal;
  await server.kill();
  // Once every client saw its socket go, every answer the server sent before dying has been read.
  await eventually('every client to notice', () =>
    clients.every((client) => client.state.status !== 'online'),
  );
  expect(drawnBeforeDeath - settled()).toBeGreaterThan(0);
  await sleep(500);
  await startServer();
  await drawing;
  drawn = true;
  await cutting;

  const total = CLIENTS * STROKES_EACH;
  await eventually('every stroke to settle', () =>
    clients.every((client) => client.outcomes.size === STROKES_EACH && client.state.pending === 0),
  );

  // Settled exactly once, all accepted, and nobody was refused for their pace.
  for (const client of clients) {
    expect(client.settleCounts(), client.name).toEqual(new Array(STROKES_EACH).fill(1));
    expect(
      [...client.outcomes.values()].every((outcome) => outcome.ok),
      client.name,
    ).toBe(true);
    expect(client.closeCodes, client.name).not.toContain(CLOSE_TOO_FAST);
    expect(client.state.closed, client.name).toBeNull();
  }

  // One gap-free history holding each accepted stroke once, at the seq its Ack named.
  const history = await fullHistory(clients[0] as BoardClient);
  expect(history.map((op) => Number(op.seq))).toEqual(history.map((_, i) => i + 1));
  const seqOf = new Map(history.map((op) => [op.op?.opId ?? '', Number(op.seq)]));
  const acked = clients.flatMap((client) => [...client.outcomes]);
  expect(acked).toHaveLength(total);
  for (const [opId, outcome] of acked) {
    expect(outcome.ok && seqOf.get(opId) === outcome.seq, opId).toBe(true);
  }

  // Every student's page is the server's page.
  const head = history.length;
  await eventually('every student to catch up', () =>
    clients.every((client) => client.state.lastSeq === head),
  );
  const pageId = clients[0]?.state.currentPageId ?? '';
  const expected = await serverObjects(clients[0] as BoardClient, pageId);
  expect(expected.length).toBeGreaterThanOrEqual(total);
  for (const client of clients) {
    const page = client.pages.get(pageId);
    expect(objectsById(page?.objects.values() ?? []), client.name).toEqual(expected);
  }
  for (const client of clients) client.sync.stop();
});
