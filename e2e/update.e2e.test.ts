// The update flow of the UI in Chromium, with a stand-in for the desktop host at the bridge (the
// real host's update service has its own tests under host/e2e) and the development server behind
// the screens. Set VELTRA_SHOTS_DIR to keep screenshots of the banner and the dialog.
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';

import { signInStudent, startDevServer, type DevServer } from '../server/e2e/devserver';
import { launchBrowser, type Browser } from './browser';
import { installHostStandIn, type HostStandIn } from './host-stand-in';

const DEVICE_KEY = 'e2e-update-device-0123456789abcdefghijklm';
const UPDATE_EVENT = 'veltra://cap-nhat';
const CHECK_DELAY_MS = 10_000;
const CHECK_EVERY_MS = 600_000;

let server: DevServer;
let browser: Browser;
let page: Page;
let host: HostStandIn;
let origin = '';

const available = (version: string, forceUpdate = false) => ({
  status: 'UPDATE_AVAILABLE',
  currentVersion: '1.0.0',
  version,
  notes: null,
  forceUpdate,
});

/** An answer the test gives later. */
function held<T>() {
  let answer: (value: T) => void = () => undefined;
  const promise = new Promise<T>((resolve) => (answer = resolve));
  return { promise, answer };
}

/** Waits until the page's banner has mounted (it tells the host where the student is). */
async function bannerMounted(load: () => Promise<unknown>): Promise<void> {
  const before = host.callsOf('update_set_in_room').length;
  await load();
  await expect.poll(() => host.callsOf('update_set_in_room').length).toBeGreaterThan(before);
}

async function open(pathname: string, secrets: Record<string, string> = {}): Promise<void> {
  host = await installHostStandIn(page, secrets);
  await page.clock.install();
  await bannerMounted(() => page.goto(`${origin}${pathname}`));
}

/** Runs the page clock to the first scheduled check and waits for it to reach the host. */
async function firstCheck(): Promise<void> {
  const before = host.callsOf('update_check').length;
  await page.clock.runFor(CHECK_DELAY_MS);
  await expect.poll(() => host.callsOf('update_check').length).toBe(before + 1);
}

async function progress(p: Record<string, unknown>): Promise<void> {
  await host.emit(UPDATE_EVENT, { version: null, downloaded: 0, total: null, code: null, ...p });
}

const banner = () => page.getByRole('region', { name: 'Cập nhật ứng dụng' });
const dialog = () => page.getByRole('dialog');
const button = (name: string) => page.getByRole('button', { name, exact: true });

async function shot(name: string): Promise<void> {
  const dir = process.env.VELTRA_SHOTS_DIR;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  for (const [width, height] of [
    [1280, 800],
    [1024, 700],
  ] as const) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: path.join(dir, `${name}-${width}x${height}.png`) });
  }
}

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
  await page.setViewportSize({ width: 1280, height: 800 });
});
afterEach(async () => {
  await page.close();
});

describe('update banner', () => {
  it('offers an update, then shows the host’s real progress until the restart', async () => {
    await open('/');
    host.handlers.set('update_check', () => available('1.2.0'));
    const install = held<unknown>();
    host.handlers.set('update_install', () => install.promise);
    await page.getByRole('heading', { name: 'Trường của bạn' }).waitFor();
    expect(await banner().count()).toBe(0);
    await firstCheck();

    await banner().waitFor();
    expect(await banner().getByRole('status').textContent()).toContain('Đã có bản 1.2.0');
    expect(await banner().textContent()).toContain(
      'Cập nhật mất khoảng một phút, ứng dụng sẽ tự mở lại.',
    );
    expect(await button('Để sau').count()).toBe(1);
    expect(await page.getByRole('progressbar').count()).toBe(0);
    await shot('update-available');

    await button('Cập nhật').click();
    await expect.poll(() => host.callsOf('update_install').length).toBe(1);
    const bar = page.getByRole('progressbar', { name: 'Tiến độ cập nhật' });
    await bar.waitFor();
    expect(await banner().textContent()).toContain('Đang tải bản cập nhật…');
    expect(await bar.getAttribute('value')).toBeNull(); // no size yet: indeterminate
    await progress({
      phase: 'downloading',
      version: '1.2.0',
      downloaded: 425_000,
      total: 1_000_000,
    });
    await expect.poll(() => banner().textContent()).toContain('Đang tải bản cập nhật… 42%');
    expect(await bar.getAttribute('value')).toBe('42');
    expect(await page.getByRole('button').filter({ hasText: 'Cập nhật' }).count()).toBe(0);
    await shot('update-downloading');

    // A check that lands during the download does not replace the progress.
    host.handlers.set('update_check', () => available('1.3.0'));
    await page.clock.runFor(CHECK_EVERY_MS);
    expect(await banner().textContent()).toContain('42%');

    await progress({
      phase: 'installing',
      version: '1.2.0',
      downloaded: 1_000_000,
      total: 1_000_000,
    });
    await expect.poll(() => banner().textContent()).toContain('Đang cài bản 1.2.0…');
    expect(await bar.getAttribute('value')).toBe('100');
    await progress({ phase: 'success', version: '1.2.0' });
    install.answer({ status: 'INSTALLED', version: '1.2.0' });
    await expect
      .poll(() => banner().textContent())
      .toContain('Đã cài xong bản 1.2.0 — ứng dụng đang mở lại…');
    await shot('update-done');
  });

  it('shows failures with a retry, and sends the student to the school for a bad package', async () => {
    await open('/');
    host.handlers.set('update_check', () => available('1.2.0'));
    host.handlers.set('update_install', () => ({ status: 'ERROR', code: 'DOWNLOAD_FAILED' }));
    await firstCheck();
    await button('Cập nhật').click();
    const alert = banner().getByRole('alert');
    await alert.waitFor();
    expect(await alert.textContent()).toContain('Chưa cập nhật được');
    expect(await alert.textContent()).toContain('Kiểm tra mạng rồi bấm Thử lại.');
    await shot('update-error');

    host.handlers.set('update_install', () => ({ status: 'ERROR', code: 'SIGNATURE_INVALID' }));
    await button('Thử lại').click();
    await expect
      .poll(() => alert.textContent())
      .toContain(
        'Chưa cập nhật được vì bản cập nhật này chưa dùng được. Nhờ giáo viên hoặc bộ phận hỗ trợ của trường.',
      );
    expect(await alert.textContent()).not.toContain('Kiểm tra mạng');
    expect(host.callsOf('update_install')).toHaveLength(2);
  });

  it('remembers “Để sau” across a reload of the page', async () => {
    await open('/');
    host.handlers.set('update_check', () => available('1.2.0'));
    await firstCheck();
    await button('Để sau').click();
    await banner().waitFor({ state: 'detached' });
    expect(await page.evaluate(() => sessionStorage.getItem('veltra.edu.updateLater'))).toBe('1');

    await bannerMounted(() => page.reload());
    await page.getByRole('heading', { name: 'Trường của bạn' }).waitFor();
    await firstCheck(); // the check still runs…
    await page.clock.runFor(1000);
    expect(await banner().count()).toBe(0); // …but the offer stays put away
  });
});

describe('mandatory update', () => {
  it('blocks the app with a dialog that has no “Để sau”, even after one was chosen', async () => {
    await open('/');
    await page.evaluate(() => sessionStorage.setItem('veltra.edu.updateLater', '1'));
    host.handlers.set('update_check', () => available('1.3.0', true));
    await firstCheck();
    await dialog().waitFor();
    expect(await dialog().getAttribute('aria-modal')).toBe('true');
    expect(await dialog().textContent()).toContain('Cần cập nhật lên bản 1.3.0 để tiếp tục dùng');
    expect(await dialog().textContent()).toContain(
      'Bản đang dùng không còn chạy đúng. Cập nhật xong ứng dụng sẽ tự mở lại.',
    );
    expect(await button('Để sau').count()).toBe(0);
    expect(await button('Cập nhật').evaluate((b) => b === document.activeElement)).toBe(true);
    await page.keyboard.press('Escape');
    expect(await dialog().count()).toBe(1);
    // Nothing under the scrim can be reached.
    const covered = await page.evaluate(() => {
      const hit = document.elementFromPoint(20, 20);
      return hit?.closest('.update-scrim') !== null;
    });
    expect(covered).toBe(true);
    await shot('update-forced');
  });

  it('lets the student go on after a package that cannot be verified, and asks again later', async () => {
    await open('/');
    host.handlers.set('update_check', () => available('1.3.0', true));
    host.handlers.set('update_install', () => ({ status: 'ERROR', code: 'SIGNATURE_INVALID' }));
    await firstCheck();
    await button('Cập nhật').click();
    await expect
      .poll(() => dialog().textContent())
      .toContain('Chưa cập nhật được vì bản cập nhật này chưa dùng được.');
    expect(await button('Để sau').count()).toBe(0);
    await shot('update-forced-signature');

    await button('Tiếp tục dùng bản đang có').click();
    await dialog().waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Trường của bạn' }).waitFor();

    await page.clock.runFor(CHECK_EVERY_MS);
    await dialog().waitFor();
    expect(await dialog().textContent()).toContain('Cần cập nhật lên bản 1.3.0 để tiếp tục dùng');
  });

  it('draws nothing in a lesson and tells the host, then offers again on leaving', async () => {
    const { sessionToken } = await signInStudent(server, DEVICE_KEY);
    await open('/lop/sub-toan-4a/kiem-tra', {
      'session-token': sessionToken,
      'device-key': DEVICE_KEY,
    });
    host.handlers.set('update_check', () => available('1.3.0', true));
    await expect.poll(() => host.callsOf('update_set_in_room').at(-1)).toEqual({ inRoom: true });
    await firstCheck();
    await page.clock.runFor(1000);
    expect(new URL(page.url()).pathname).toBe('/lop/sub-toan-4a/kiem-tra');
    expect(await dialog().count()).toBe(0);
    expect(await banner().count()).toBe(0);
    expect(host.callsOf('update_install')).toHaveLength(0);

    await page.evaluate(() => {
      history.pushState(null, '', '/');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await dialog().waitFor();
    expect(host.callsOf('update_set_in_room').at(-1)).toEqual({ inRoom: false });
  });
});
