import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startDevServer, type DevServer } from '../server/e2e/devserver';
import { launchBrowser, type Browser } from './browser';

let server: DevServer;
let browser: Browser;

beforeAll(async () => {
  server = await startDevServer(['--dev-control']);
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
  await server.stop();
});

describe('the teacher console', () => {
  it('shows today’s lessons and drives the room by hand', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${server.base}/dev/`);
    const lesson = page.getByRole('row').filter({ hasText: 'Phép nhân có nhớ' });
    await expect.poll(() => lesson.count()).toBe(1);
    expect(await lesson.textContent()).toContain('OPEN');

    await lesson.getByRole('button', { name: 'Khoá phòng' }).click();
    await expect.poll(() => lesson.textContent()).toContain('phòng khoá');
    const { json } = await server.control('overview');
    const locked = (json as { classSessions: { id: string; roomLocked: boolean }[] }).classSessions;
    expect(locked.find((s) => s.id === 'ses-toan-4a-open')?.roomLocked).toBe(true);

    // Every action also has its own form.
    await expect.poll(() => page.getByText('join-link-create').count()).toBe(1);
    await page.close();
  });
});
