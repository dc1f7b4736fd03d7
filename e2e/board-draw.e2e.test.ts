// Drawing with the mouse on the board test page (the app's sync, engine, 2D layers and pointer
// router) against the development server: what the student draws reaches the server's history as
// one operation per stroke, and undo is a new operation of its own.
import { fromBinary } from '@bufbuild/protobuf';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { GetOpsResponseSchema } from '../packages/classroom-kit/src/board/generated/veltra/collab/v1/collab_pb';
import { BIG_CLASS_OPEN_SESSION, bigClassSeed, type SeedFile } from '../server/e2e/class-seed';
import { signInAs, startDevServer, type DevServer } from '../server/e2e/devserver';
import { collabFetchers } from '../src/lib/board-sync';
import { launchBrowser, type Browser } from './browser';
import { eventually } from './eventually';

let seed: SeedFile;
let server: DevServer;
let browser: Browser;
let boardId = '';
let token = '';
const DEVICE = 'e2e-board-draw-device'.padEnd(43, 'x');

/** The object operations of the board's history (kind and sender), in order. */
async function history(): Promise<{ kind: string; uid: string }[]> {
  const { fetchOps } = collabFetchers(boardId, {
    base: '',
    getToken: () => Promise.resolve(token),
    getDeviceKey: () => Promise.resolve(DEVICE),
    fetch: (url, init) => fetch(`${server.base}/collab${url as string}`, init),
  });
  const answer = fromBinary(GetOpsResponseSchema, await fetchOps(0, 500));
  return answer.ops
    .map(({ op, uid }) => ({ kind: op?.kind.case ?? '', uid }))
    .filter(({ kind }) => kind === 'addObject' || kind === 'delete');
}

/** A wavy drag across the board with the left mouse button. */
async function drawWithMouse(page: Page): Promise<void> {
  const box = await page.locator('#board').boundingBox();
  if (!box) throw new Error('no board box');
  const x0 = box.x + box.width * 0.2;
  const y = box.y + box.height * 0.5;
  await page.mouse.move(x0, y);
  await page.mouse.down();
  for (let i = 1; i <= 30; i += 1) {
    await page.mouse.move(x0 + i * 12, y + Math.sin(i / 3) * 40);
  }
  await page.mouse.up();
}

beforeAll(async () => {
  seed = await bigClassSeed(1);
  server = await startDevServer(['--ui', inject('uiDir'), '--dev-control', '--seed', seed.file]);
  const sessionId = BIG_CLASS_OPEN_SESSION;
  await server.control('class-open', { sessionId });
  boardId = ((await server.control('board-open', { sessionId })).json as { id: string }).id;
  await server.control('board-grant', { sessionId, accountId: seed.accountIds[0] });
  token = (await signInAs(server, 'hs1', DEVICE)).sessionToken;
  browser = await launchBrowser();
  await browser.context.addInitScript({
    content:
      `localStorage.setItem('secret:session-token', ${JSON.stringify(token)});` +
      `localStorage.setItem('secret:device-key', ${JSON.stringify(DEVICE)});`,
  });
});
afterAll(async () => {
  await browser?.close();
  await server?.stop();
  await seed?.remove();
});

describe('drawing with the mouse', () => {
  it('sends one stroke as one AddObject, and its undo as one Delete', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${new URL(server.base).origin}/board-lab/index.html`);
    await page.evaluate(([id, uid]) => window.boardLab.drawOn(id, uid), [
      boardId,
      seed.accountIds[0] ?? '',
    ] as const);
    const state = () => page.evaluate(() => window.boardLab.engineState());
    await eventually('the page to load', async () => (await state()).loaded, 'loaded');

    await drawWithMouse(page);
    expect(await state()).toMatchObject({ objects: 1, canUndo: true, notices: [] });
    const student = seed.accountIds[0];
    await eventually('the stroke in the server’s history', history, [
      { kind: 'addObject', uid: student },
    ]);

    await page.evaluate(() => window.boardLab.undo());
    await eventually('the undo in the server’s history', history, [
      { kind: 'addObject', uid: student },
      { kind: 'delete', uid: student },
    ]);
    expect((await state()).objects).toBe(0);
  });
});
