// Board sync in Debian's Chromium against the development server, through the board test page
// (the app's own sync, addresses and durable queue, without a board screen): two devices on one
// board, strokes drawn offline that outlive their page, and a tab taking over a closed tab's queue.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';

import { BIG_CLASS_OPEN_SESSION, bigClassSeed, type SeedFile } from '../server/e2e/class-seed';
import { signInAs, startDevServer, type DevServer } from '../server/e2e/devserver';
import { launchBrowser, type Browser } from './browser';
import { eventually } from './eventually';

let seed: SeedFile;
let server: DevServer;
let boardId = '';
const browsers: Browser[] = [];

/** A device of student "hs<n>": its own browser profile, signed in, on the board test page. */
async function device(n: number): Promise<Browser> {
  const deviceKey = `e2e-board-device-${n}`.padEnd(43, 'x');
  const login = await signInAs(server, `hs${n}`, deviceKey);
  const browser = await launchBrowser();
  browsers.push(browser);
  await browser.context.addInitScript({
    content:
      `localStorage.setItem('secret:session-token', ${JSON.stringify(login.sessionToken)});` +
      `localStorage.setItem('secret:device-key', ${JSON.stringify(deviceKey)});`,
  });
  return browser;
}

async function openBoard(browser: Browser): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(`${new URL(server.base).origin}/board-lab/index.html`);
  await page.evaluate((id) => window.boardLab.open(id), boardId);
  await page.locator('#status', { hasText: 'online' }).waitFor();
  return page;
}

const draw = (page: Page, count: number) => page.evaluate((n) => window.boardLab.draw(n), count);
const seen = (page: Page, opIds: string[]) =>
  page.evaluate((ids) => window.boardLab.seen(ids), opIds);
const pending = (page: Page) => page.evaluate(() => window.boardLab.state().pending);
const stored = (page: Page) => page.evaluate(() => window.boardLab.stored());

const once = (opIds: string[]) => opIds.map(() => 1);

beforeAll(async () => {
  seed = await bigClassSeed(3);
  server = await startDevServer(['--ui', inject('uiDir'), '--dev-control', '--seed', seed.file]);
  const sessionId = BIG_CLASS_OPEN_SESSION;
  await server.control('class-open', { sessionId });
  boardId = ((await server.control('board-open', { sessionId })).json as { id: string }).id;
  for (const accountId of seed.accountIds) {
    await server.control('board-grant', { sessionId, accountId });
  }
});
afterAll(async () => {
  await Promise.all(browsers.map((browser) => browser.close()));
  await server?.stop();
  await seed?.remove();
});

describe('one board on two devices', () => {
  it('shows strokes drawn on one device once on the other', async () => {
    const [first, second] = await Promise.all([device(1), device(2)]);
    const [writer, reader] = await Promise.all([openBoard(first), openBoard(second)]);
    const opIds = await draw(writer, 8);
    expect(await writer.evaluate((ids) => window.boardLab.settled(ids), opIds)).toEqual(
      opIds.map(() => true),
    );
    await eventually(
      'the other device to see each stroke once',
      () => seen(reader, opIds),
      once(opIds),
    );
    await eventually(
      'the writer to see its own strokes once',
      () => seen(writer, opIds),
      once(opIds),
    );
  });

  it('keeps strokes drawn offline when the page closes, and sends them once back online', async () => {
    const [offline, other] = await Promise.all([device(3), device(2)]);
    const reader = await openBoard(other);
    const writer = await openBoard(offline);
    await offline.context.setOffline(true);
    await writer.locator('#status', { hasText: 'offline' }).waitFor();
    const opIds = await draw(writer, 5);
    expect(await pending(writer)).toBe(5);
    await eventually('the strokes to reach the page’s database', () => stored(writer), 5);
    await writer.close();

    await offline.context.setOffline(false);
    const reopened = await openBoard(offline);
    await eventually('the queue to drain', () => pending(reopened), 0);
    await eventually(
      'the other device to see each stroke once',
      () => seen(reader, opIds),
      once(opIds),
    );
  });

  it('sends strokes left unsent when the page closed from My Day, without opening the class', async () => {
    const student = await device(3);
    const reader = await openBoard(await device(2));
    const writer = await openBoard(student);
    await student.context.setOffline(true);
    await writer.locator('#status', { hasText: 'offline' }).waitFor();
    const opIds = await draw(writer, 3);
    await eventually('the strokes to reach the page’s database', () => stored(writer), 3);
    await writer.close();
    await student.context.setOffline(false);

    // The app's home screen: its top bar drains what the database still holds.
    const home = await student.context.newPage();
    await home.goto(`${new URL(server.base).origin}/`);
    await eventually('each stroke to arrive once', () => seen(reader, opIds), once(opIds));
    await eventually(
      'the database to be empty',
      async () =>
        home.evaluate(
          () =>
            new Promise<number>((resolve) => {
              const open = indexedDB.open('veltra-board-queue');
              open.onsuccess = () => {
                const count = open.result.transaction('ops2').objectStore('ops2').count();
                count.onsuccess = () => resolve(count.result);
              };
              open.onerror = () => resolve(-1);
            }),
        ),
      0,
    );
  });

  it('lets a new tab take over the queue of a closed one', async () => {
    const student = await device(1);
    const first = await openBoard(student);
    await student.context.setOffline(true);
    await first.locator('#status', { hasText: 'offline' }).waitFor();
    const opIds = await draw(first, 4);
    await eventually('the strokes to reach the page’s database', () => stored(first), 4);
    await first.close();
    await student.context.setOffline(false);

    const reader = await openBoard(await device(2));
    const second = await openBoard(student);
    await eventually("the new tab to flush the closed tab's strokes", () => pending(second), 0);
    await eventually('each stroke to arrive once', () => seen(reader, opIds), once(opIds));
  });
});
