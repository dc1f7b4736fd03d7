import { print } from 'graphql';
import type { Page, Request } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';

import { startDevServer, type DevServer } from '../server/e2e/devserver';
import { documentFor, loadCatalogue } from '../src/api/testing/catalogue';
import { launchBrowser, type Browser } from './browser';

const catalogue = loadCatalogue();
let server: DevServer;
let browser: Browser;
let page: Page;
let origin = '';

const DEVICE_KEY = 'e2e-device-key-0123456789abcdefghijklmnopq';

/** Signs the demo student in through the server, as the Linux app would, and returns the token. */
async function demoSessionToken(): Promise<string> {
  const login = catalogue.operations.find(({ node }) => node.name?.value === 'ClassroomLogin');
  if (!login) throw new Error('ClassroomLogin is missing from the catalogue');
  const input = {
    username: 'an.nguyen',
    password: 'hocsinh123',
    schoolCode: 'demo',
    client: 'APP',
    surface: 'CLASSROOM',
    device: { platform: 'LINUX', label: 'Máy Linux thử nghiệm' },
  };
  const response = await server.graphql(
    { query: print(documentFor(login.node, catalogue.fragmentsByName)), variables: { input } },
    { 'x-veltra-device': DEVICE_KEY },
  );
  const answer = response.json as { data?: { login?: { status: string; sessionToken: string } } };
  if (answer.data?.login?.status !== 'OK') throw new Error(JSON.stringify(response.json));
  return answer.data.login.sessionToken;
}

/** The web edition keeps its secrets in local storage; put a session there before the page runs. */
async function withStoredSession(): Promise<void> {
  const token = await demoSessionToken();
  const store = (key: string, value: string) =>
    `localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(value)});`;
  await page.addInitScript({
    content: store('secret:session-token', token) + store('secret:device-key', DEVICE_KEY),
  });
}

const heading = (text: string) => page.getByRole('heading', { name: text });

beforeAll(async () => {
  server = await startDevServer(['--ui', inject('uiDir')]);
  origin = new URL(server.base).origin;
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  await server?.stop();
});
beforeEach(async () => {
  page = await browser.context.newPage();
});
afterEach(async () => {
  await page.close();
  await browser.context.clearCookies();
});

describe('start-up', () => {
  it('shows the cover at once, then draws the sign-in route and lets the cover go', async () => {
    await page.goto(`${origin}/`, { waitUntil: 'domcontentloaded' });
    expect(await page.locator('#boot-cover').getAttribute('aria-label')).toBe('Đang mở lớp học…');
    await heading('Trường của bạn').waitFor();
    expect(new URL(page.url()).pathname).toBe('/dang-nhap');
    await page.locator('#boot-cover').waitFor({ state: 'detached' });
    expect(await page.locator('#boot-fallback').isHidden()).toBe(true);
  });

  it('opens the home screen for an unknown address, replacing it', async () => {
    await withStoredSession();
    await page.goto(`${origin}/khong-co-trang-nay`);
    await heading('Chào Minh An!').waitFor();
    expect(new URL(page.url()).pathname).toBe('/');
    await page.getByText('Nguyễn Minh An').waitFor();
  });

  it('offers a reload after 15 s when the UI code never loads', async () => {
    await page.route(/\/assets\/.*\.js$/, (route) => route.abort());
    await page.clock.install();
    await page.goto(`${origin}/`, { waitUntil: 'domcontentloaded' });
    await page.clock.runFor(14_000);
    expect(await page.locator('#boot-fallback').isHidden()).toBe(true);
    expect(await page.locator('#boot-cover').count()).toBe(1);
    await page.clock.runFor(1_000);
    await page.locator('#boot-fallback').waitFor({ state: 'visible' });
    expect(await page.locator('#boot-fallback').textContent()).toContain(
      'Chưa mở được lớp học — kiểm tra mạng rồi bấm Thử lại.',
    );
    expect(await page.locator('#boot-cover').count()).toBe(0);
    const reloaded = page.waitForEvent('load');
    await page.getByRole('button', { name: 'Thử lại' }).click();
    await reloaded;
  });
});

describe('requests to the server', () => {
  it('carry the guard header, a fresh request id each, and no cookies', async () => {
    await browser.context.addCookies([{ name: 'tracker', value: 'x', url: origin }]);
    await withStoredSession();
    const sent: Request[] = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/edu/graphql') sent.push(request);
    });
    await page.goto(`${origin}/bai-da-luu`);
    await heading('Bài đã lưu').waitFor();
    await page.goto(`${origin}/khong-co`);
    await heading('Chào Minh An!').waitFor();

    expect(sent.length).toBeGreaterThanOrEqual(2);
    const headers = await Promise.all(sent.map((request) => request.allHeaders()));
    for (const header of headers) {
      expect(header['x-requested-with']).toBe('veltra');
      expect(header['x-request-id']).toMatch(/^w-[0-9a-f]{32}$/);
      expect(header['x-veltra-device']).toBe(DEVICE_KEY);
      expect(header.authorization).toMatch(/^Bearer .+/);
      expect(header.cookie).toBeUndefined();
    }
    const ids = headers.map((header) => header['x-request-id']);
    expect(new Set(ids).size).toBe(ids.length);
  });
});
