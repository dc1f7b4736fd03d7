// The update service of the real host against the development server's feed, with a package
// built and signed by scripts/make-update-package (the minisign tool, a throwaway key pair).
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, readdir, readlink, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { launchHost, TestServer, waitUntil, type HostProcess, type Report } from './harness';
import { startDevServer, type DevServer } from '../../server/e2e/devserver';

const run = promisify(execFile);
const root = path.resolve(import.meta.dirname, '../..');
const APP_IDENTIFIER = 'vn.veltra.student';
const NEW_VERSION = '1.2.0';
const PACKAGE = `veltra-student-${NEW_VERSION}-linux-x86_64.tar.gz`;
const FEED_PATH = '/orvane-conf/student/production/desktop.json';

const page = new TestServer();
let feed: DevServer;
let feedDir = '';
let keyDir = '';
let pubkey = '';
let manifest: { platforms: Record<string, { url: string; signature: string }> } & Record<
  string,
  unknown
>;
let dataHome = '';
let running: HostProcess[] = [];

interface Progress {
  phase: string;
  version: string | null;
  downloaded: number;
  total: number | null;
  code: string | null;
}

function feedUrl(): string {
  return `${new URL(feed.base).origin}${FEED_PATH}`;
}

async function startHost(withKey = true): Promise<HostProcess> {
  const loadsBefore = page.reportsOf('loaded').length;
  const host = launchHost([], {
    VELTRA_DEV_URL: `${page.appOrigin}/app.html`,
    VELTRA_DEV_UPDATE_URL: feedUrl(),
    ...(withKey ? { VELTRA_DEV_UPDATE_PUBKEY: pubkey } : {}),
    XDG_DATA_HOME: dataHome,
  });
  running.push(host);
  await waitUntil('the test page to load', () =>
    page.reportsOf('loaded').length > loadsBefore ? true : undefined,
  );
  await page.invoke('plugin:app|name');
  return host;
}

/** Forwards the update events of the page to the test, as "update" reports. */
async function followUpdates(): Promise<void> {
  // Reports may overtake each other on their way; the number keeps the host's order.
  await page.script(`
    let n = 0;
    await host.listen('veltra://cap-nhat', (p) => post('/report', { type: 'update', n: n++, ...p }));`);
}

const updates = (): Array<Progress & { n: number }> =>
  (page.reportsOf('update') as unknown as Array<Progress & { n: number }>).sort(
    (a, b) => a.n - b.n,
  );

function logFile(): string {
  return path.join(dataHome, APP_IDENTIFIER, 'logs', 'capnhat.log');
}

/** The log's events and details, without the time stamps. */
async function logLines(): Promise<string[]> {
  try {
    const text = await readFile(logFile(), 'utf8');
    return text
      .split('\n')
      .filter(Boolean)
      .map((line) => {
        expect(line).toMatch(/^\d{13} [A-Z_]+ /);
        return line.slice(14);
      });
  } catch {
    return [];
  }
}

async function writeManifest(changes: Record<string, unknown> = {}, url = PACKAGE): Promise<void> {
  const platform = { ...manifest.platforms['linux-x86_64'], url };
  await writeFile(
    path.join(feedDir, 'desktop.json'),
    JSON.stringify({ ...manifest, platforms: { 'linux-x86_64': platform }, ...changes }),
  );
}

beforeAll(async () => {
  feedDir = await mkdtemp(path.join(tmpdir(), 'veltra-feed-'));
  keyDir = await mkdtemp(path.join(tmpdir(), 'veltra-update-key-'));
  const made = await run(path.join(root, 'scripts/make-update-package'), [NEW_VERSION, feedDir], {
    cwd: root,
    env: { ...process.env, VELTRA_UPDATE_KEY_DIR: keyDir },
    maxBuffer: 64 * 1024 * 1024,
  });
  pubkey = made.stdout.trim();
  expect(pubkey).toHaveLength(152);
  manifest = JSON.parse(
    await readFile(path.join(feedDir, 'desktop.json'), 'utf8'),
  ) as typeof manifest;
  await page.start();
  feed = await startDevServer(['--dev-control', '--update-feed', feedDir]);
}, 900_000);
beforeEach(async () => {
  dataHome = await mkdtemp(path.join(tmpdir(), 'veltra-data-'));
  page.reports.length = 0;
  await writeManifest();
  await feed.control('update-feed', { declareLength: true, bytesPerSecond: 0, cutAfter: null });
});
afterEach(async () => {
  await Promise.all(running.map((h) => h.stop()));
  running = [];
  await rm(dataHome, { recursive: true, force: true });
});
afterAll(async () => {
  await feed?.stop();
  await page.stop();
  await rm(feedDir, { recursive: true, force: true });
  await rm(keyDir, { recursive: true, force: true });
});

describe('update service', () => {
  it('checks, downloads with progress, installs and restarts as the new version', async () => {
    const host = await startHost();
    await followUpdates();
    expect(await page.invoke('update_check')).toEqual({
      status: 'UPDATE_AVAILABLE',
      currentVersion: '1.0.0',
      version: NEW_VERSION,
      notes: null,
      forceUpdate: false,
    });
    const loadsBefore = page.reportsOf('loaded').length;
    expect(await page.invoke('update_install')).toEqual({
      status: 'INSTALLED',
      version: NEW_VERSION,
    });

    // The progress as the page saw it: the check, the download per percent, install, success.
    const seen = await waitUntil('every event up to success', () => {
      const all = updates();
      return all.at(-1)?.phase === 'success' && all.length === (all.at(-1)?.n ?? -1) + 1
        ? all
        : undefined;
    });
    const size = (await readFile(path.join(feedDir, PACKAGE))).length;
    expect(seen[0]).toMatchObject({ phase: 'checking', version: null, downloaded: 0, total: null });
    expect(seen[1]).toMatchObject({
      phase: 'downloading',
      version: NEW_VERSION,
      downloaded: 0,
      total: null,
      code: null,
    });
    const downloading = seen.slice(2, -2);
    expect(downloading.length).toBeGreaterThan(10);
    expect(downloading.length).toBeLessThanOrEqual(101);
    let percent = -1;
    for (const event of downloading) {
      expect(event).toMatchObject({ phase: 'downloading', version: NEW_VERSION, total: size });
      const now = Math.floor((event.downloaded * 100) / size);
      expect(now).toBeGreaterThan(percent); // one event per percent reached
      percent = now;
    }
    expect(downloading.at(-1)?.downloaded).toBe(size);
    expect(seen.at(-2)).toMatchObject({ phase: 'installing', downloaded: size, total: size });
    expect(seen.at(-1)).toMatchObject({ phase: 'success', version: NEW_VERSION });

    // The log, in order, also on standard error.
    const lines = await logLines();
    expect(lines.map((line) => line.split(' ')[0])).toEqual([
      'CHECK_START',
      'UPDATE_AVAILABLE',
      'DOWNLOAD_START',
      'DOWNLOAD_PROGRESS',
      'DOWNLOAD_PROGRESS',
      'DOWNLOAD_PROGRESS',
      'DOWNLOAD_PROGRESS',
      'DOWNLOAD_COMPLETE',
      'INSTALL_START',
      'INSTALL_SUCCESS',
      'RESTART',
    ]);
    expect(lines[1]).toBe(
      `UPDATE_AVAILABLE current=1.0.0 available=${NEW_VERSION} force_update=false`,
    );
    expect(lines.slice(3, 7).map((line) => line.split(' ')[1])).toEqual([
      expect.stringMatching(/^(2[5-9]|[34]\d)%$/),
      expect.stringMatching(/^(5\d|6\d|7[0-4])%$/),
      expect.stringMatching(/^(7[5-9]|[89]\d)%$/),
      '100%',
    ]);
    expect(lines[6]).toBe(`DOWNLOAD_PROGRESS 100% (${size}/${size})`);
    expect(lines[7]).toBe(`DOWNLOAD_COMPLETE version=${NEW_VERSION} bytes=${size} signature=ok`);
    expect(lines[10]).toBe(`RESTART version=${NEW_VERSION}`);
    expect(host.output()).toContain(`[capnhat] `);
    expect(host.output()).toMatch(
      new RegExp(`\\[capnhat\\] \\d{13} RESTART version=${NEW_VERSION}`),
    );

    // The same process restarts as the new version, from the install folder.
    await waitUntil('the new version to load the page', () =>
      page.reportsOf('loaded').length > loadsBefore ? true : undefined,
    );
    expect(await page.invoke('plugin:app|version')).toBe(NEW_VERSION);
    expect(host.process.exitCode).toBeNull();
    const appDir = path.join(dataHome, APP_IDENTIFIER, 'app');
    const current = await readlink(path.join(appDir, 'current'));
    expect(current).toMatch(
      new RegExp(`^versions/${NEW_VERSION.replace(/\./g, '\\.')}-[0-9a-f]{8}$`),
    );
    expect(await readlink(`/proc/${host.process.pid}/exe`)).toBe(
      path.join(appDir, current, 'bin/veltra-student'),
    );
    expect(await page.invoke('update_check')).toEqual({
      status: 'NO_UPDATE',
      currentVersion: NEW_VERSION,
    });
    expect(await readdir(path.join(appDir, 'downloads'))).toEqual([]);
  });

  it('refuses a tampered package and keeps the running version', async () => {
    const tampered = path.join(feedDir, 'tampered.tar.gz');
    const bytes = await readFile(path.join(feedDir, PACKAGE));
    const middle = Math.floor(bytes.length / 2);
    bytes[middle] = (bytes[middle] ?? 0) ^ 0x01;
    await writeFile(tampered, bytes);
    await writeManifest({}, 'tampered.tar.gz');
    await startHost();
    await followUpdates();
    expect(await page.invoke('update_install')).toEqual({
      status: 'ERROR',
      code: 'SIGNATURE_INVALID',
    });
    const lines = await logLines();
    expect(lines.at(-1)).toBe(
      'DOWNLOAD_ERROR code=SIGNATURE_INVALID signature does not match the file',
    );
    expect(lines.some((line) => line.startsWith('DOWNLOAD_COMPLETE'))).toBe(false);
    await waitUntil('the error event', () =>
      updates().at(-1)?.phase === 'error' ? true : undefined,
    );
    expect(updates().at(-1)).toMatchObject({ code: 'SIGNATURE_INVALID', version: null });
    expect(await page.invoke('plugin:app|version')).toBe('1.0.0');
    const appDir = path.join(dataHome, APP_IDENTIFIER, 'app');
    await expect(readlink(path.join(appDir, 'current'))).rejects.toThrow();
    expect(await readdir(path.join(appDir, 'downloads'))).toEqual([]);
    await rm(tampered);
  });

  it('downloads nothing in a lesson, and drops a package finished after entering one', async () => {
    await startHost();
    await followUpdates();
    expect(await page.invoke('update_set_in_room', { inRoom: true })).toBeNull();
    expect(await page.invoke('update_install')).toEqual({ status: 'UPDATE_BLOCKED_IN_ROOM' });
    expect(await logLines()).toEqual(['UPDATE_BLOCKED_IN_ROOM before download']);
    expect(updates().at(-1)).toMatchObject({ phase: 'blocked', code: 'UPDATE_BLOCKED_IN_ROOM' });

    // Out of the lesson, a throttled download without a length; the student enters a lesson
    // while it runs.
    await page.invoke('update_set_in_room', { inRoom: false });
    const size = (await readFile(path.join(feedDir, PACKAGE))).length;
    await feed.control('update-feed', {
      declareLength: false,
      bytesPerSecond: Math.ceil(size / 4),
    });
    await page.script(`
      host.invoke('update_install').then((r) => post('/report', { type: 'install', result: r }));`);
    const first = await waitUntil(
      'download progress',
      () => updates().find((u) => u.phase === 'downloading' && u.downloaded > 0),
      30_000,
    );
    expect(first.total).toBeNull();
    expect(await page.invoke('update_set_in_room', { inRoom: true })).toBeNull();
    const [install] = (await waitUntil(
      'the install result',
      () => (page.reportsOf('install').length > 0 ? page.reportsOf('install') : undefined),
      60_000,
    )) as Array<Report & { result: unknown }>;
    expect(install?.result).toEqual({ status: 'UPDATE_BLOCKED_IN_ROOM' });

    const lines = await logLines();
    expect(lines.slice(-2)).toEqual([
      `DOWNLOAD_COMPLETE version=${NEW_VERSION} bytes=${size} signature=ok`,
      'UPDATE_BLOCKED_IN_ROOM after download',
    ]);
    // Without a length: a step per 256 KiB, and no progress lines.
    expect(lines.some((line) => line.startsWith('DOWNLOAD_PROGRESS'))).toBe(false);
    const steps = updates()
      .filter((u) => u.phase === 'downloading' && u.downloaded > 0)
      .map((u) => Math.floor(u.downloaded / 262_144));
    expect(new Set(steps).size).toBe(steps.length);
    expect(steps.length).toBeGreaterThanOrEqual(Math.floor(size / 262_144));
    const appDir = path.join(dataHome, APP_IDENTIFIER, 'app');
    expect(await readdir(path.join(appDir, 'downloads'))).toEqual([]);
    await expect(readlink(path.join(appDir, 'current'))).rejects.toThrow();
  });

  it('reports a download cut in the middle and leaves nothing behind', async () => {
    await feed.control('update-feed', { cutAfter: 100_000 });
    await startHost();
    expect(await page.invoke('update_install')).toEqual({
      status: 'ERROR',
      code: 'DOWNLOAD_FAILED',
    });
    expect((await logLines()).at(-1)).toMatch(
      /^DOWNLOAD_ERROR code=DOWNLOAD_FAILED package download failed: /,
    );
    expect(await readdir(path.join(dataHome, APP_IDENTIFIER, 'app', 'downloads'))).toEqual([]);
  });

  it('answers bad feeds with CHECK_FAILED', async () => {
    await startHost();
    for (const [content, line] of [
      ['<html>502</html>', 'CHECK_ERROR manifest is not a JSON object'],
      [
        JSON.stringify({ ...manifest, version: 'mới nhất' }),
        'CHECK_ERROR manifest version is not a semantic version: mới nhất',
      ],
      [
        JSON.stringify({ ...manifest, platforms: {} }),
        'CHECK_ERROR manifest has no platform linux-x86_64',
      ],
    ]) {
      await writeFile(path.join(feedDir, 'desktop.json'), content ?? '');
      expect(await page.invoke('update_check')).toEqual({ status: 'ERROR', code: 'CHECK_FAILED' });
      expect((await logLines()).at(-1)).toBe(line);
    }
  });

  it('without a key answers DISABLED and logs nothing', async () => {
    const host = await startHost(false);
    expect(await page.invoke('update_check')).toEqual({ status: 'DISABLED' });
    expect(await page.invoke('update_install')).toEqual({ status: 'DISABLED' });
    expect(await page.invoke('update_set_in_room', { inRoom: true })).toBeNull();
    expect(await page.invoke('update_install')).toEqual({ status: 'DISABLED' });
    expect(await logLines()).toEqual([]);
    await expect(readFile(logFile())).rejects.toThrow();
    expect(host.output()).not.toContain('[capnhat]');
  });
});
