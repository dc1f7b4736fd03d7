// Drawing with the mouse on the board test page (the app's sync, engine, 2D layers and pointer
// router) against the development server: what the student draws reaches the server's history as
// one operation per stroke, and undo is a new operation of its own.
import { fromBinary } from '@bufbuild/protobuf';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { GetOpsResponseSchema } from '../packages/classroom-kit/src/board/generated/veltra/collab/v1/collab_pb';
import { ObjectType } from '../packages/classroom-kit/src/board/model';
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

/** The board's history as the server serves it. */
async function boardOps() {
  const { fetchOps } = collabFetchers(boardId, {
    base: '',
    getToken: () => Promise.resolve(token),
    getDeviceKey: () => Promise.resolve(DEVICE),
    fetch: (url, init) => fetch(`${server.base}/collab${url as string}`, init),
  });
  return fromBinary(GetOpsResponseSchema, await fetchOps(0, 500)).ops;
}

/** The object operations of the board's history (kind and sender), in order. */
async function history(): Promise<{ kind: string; uid: string }[]> {
  return (await boardOps())
    .map(({ op, uid }) => ({ kind: op?.kind.case ?? '', uid }))
    .filter(({ kind }) => kind === 'addObject' || kind === 'delete');
}

/** Object types of the objects added to the board, in order. */
async function addedTypes(): Promise<number[]> {
  return (await boardOps()).flatMap(({ op }) =>
    op?.kind.case === 'addObject' ? [op.kind.value.object?.type ?? -1] : [],
  );
}

/** A wavy drag across the board with the left mouse button, starting `at` the box's fraction. */
async function drawWithMouse(page: Page, at: [number, number] = [0.2, 0.5]): Promise<void> {
  const box = await page.locator('#board').boundingBox();
  if (!box) throw new Error('no board box');
  const x0 = box.x + box.width * at[0];
  const y = box.y + box.height * at[1];
  await page.mouse.move(x0, y);
  await page.mouse.down();
  for (let i = 1; i <= 30; i += 1) {
    await page.mouse.move(x0 + i * 12, y + Math.sin(i / 3) * 40);
  }
  await page.mouse.up();
}

/** The test page with the board open for the first student, its page loaded. */
async function openLab(): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(`${new URL(server.base).origin}/board-lab/index.html`);
  await page.evaluate(([id, uid]) => window.boardLab.drawOn(id, uid), [
    boardId,
    seed.accountIds[0] ?? '',
  ] as const);
  await eventually(
    'the page to load',
    async () => (await page.evaluate(() => window.boardLab.engineState())).loaded,
    'loaded',
  );
  return page;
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
    const page = await openLab();
    const state = () => page.evaluate(() => window.boardLab.engineState());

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

describe('the tool rail', () => {
  it('picks tools by button and by key, and draws the shape picked in its menu', async () => {
    const page = await openLab();
    const tool = async () => (await page.evaluate(() => window.boardLab.engineState())).tool;
    const before = (await addedTypes()).length;
    await page.keyboard.press('e');
    expect(await tool()).toBe('eraser');
    expect(await page.getByRole('button', { name: 'Tẩy (E)' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    await page.getByRole('button', { name: 'Bút (P)' }).click();
    expect(await tool()).toBe('pen');
    await page.getByRole('button', { name: 'Hình' }).click();
    await page.getByRole('menuitemradio', { name: 'Hình tròn' }).click();
    await drawWithMouse(page, [0.5, 0.3]);
    await eventually(
      'the circle in the server’s history',
      async () => (await addedTypes()).slice(before),
      [ObjectType.ELLIPSE],
    );
    await page.close();
  });

  it.each([
    [1280, 800],
    [1024, 700],
  ])('fits %i × %i with its shapes menu and its ink popover open', async (width, height) => {
    const page = await openLab();
    await page.setViewportSize({ width, height });
    const shots = process.env.SCREENSHOT_DIR;
    /** The open popover lies inside the window; a picture of it when asked for. */
    const check = async (name: string) => {
      const box = await page.getByRole('menu').boundingBox();
      expect(box && box.x + box.width <= width && box.y + box.height <= height).toBe(true);
      if (shots)
        await page.screenshot({ path: `${shots}/tool-rail-${name}-${width}x${height}.png` });
    };
    await page.getByRole('button', { name: 'Hình' }).click();
    await check('shapes');
    await page.getByRole('menuitemradio', { name: 'Ngôi sao' }).click();
    await page.getByRole('button', { name: 'Màu' }).click();
    await check('ink');
    await page.close();
  });
});
