import { execFile } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, describe, expect, inject, it } from 'vitest';

import {
  crashPastTheReloads,
  freePort,
  HOST_EXECUTABLE,
  InspectedPage,
  launchHost,
  TestServer,
  waitUntil,
  windowsTitled,
  xdotool,
  type HostProcess,
} from './harness';
import { BIG_CLASS_OPEN_SESSION, bigClassSeed } from '../../server/e2e/class-seed';
import { signInAs, startDevServer, type DevServer } from '../../server/e2e/devserver';

const TITLE = 'Veltra Student';
const APP_IDENTIFIER = 'vn.veltra.student';
const run = promisify(execFile);
const server = new TestServer();
let running: HostProcess[] = [];
let fakeBin = '';

/** Fake desktop programs that record how the host launched them. */
async function makeFakePrograms(): Promise<string> {
  const dir = await mkdtemp(path.join(tmpdir(), 'veltra-bin-'));
  for (const name of ['xdg-open', 'gnome-control-center', 'fake-browser']) {
    const file = path.join(dir, name);
    await writeFile(file, `#!/bin/sh\nprintf '%s\\n' "$*" >> "${dir}/${name}.calls"\n`);
    await chmod(file, 0o755);
  }
  return dir;
}

/**
 * The desktop of the test session (its home is a throwaway folder, see run.sh): the fake browser
 * is the default handler of web links, and the settings application offers a sound page but no
 * microphone page.
 */
async function makeFakeDesktop(bin: string): Promise<void> {
  const home = process.env.HOME ?? tmpdir();
  const applications = path.join(home, '.local/share/applications');
  await mkdir(applications, { recursive: true });
  const entry = (name: string, exec: string, extra = '') =>
    writeFile(
      path.join(applications, name),
      `[Desktop Entry]\nType=Application\nName=${name}\nExec=${exec}\n${extra}`,
    );
  await entry(
    'fake-browser.desktop',
    `${bin}/fake-browser %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  await entry('gnome-sound-panel.desktop', `${bin}/gnome-control-center sound`, 'NoDisplay=true\n');
  await mkdir(path.join(home, '.config'), { recursive: true });
  await writeFile(
    path.join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n',
  );
}

async function callsOf(program: string): Promise<string[]> {
  try {
    return (await readFile(path.join(fakeBin, `${program}.calls`), 'utf8'))
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

function start(args: string[] = [], env: Record<string, string> = {}): HostProcess {
  const host = launchHost(args, {
    VELTRA_DEV_URL: `${server.appOrigin}/app.html`,
    PATH: `${fakeBin}:${process.env.PATH ?? ''}`,
    ...env,
  });
  running.push(host);
  return host;
}

async function startAndWaitForPage(args: string[] = [], env: Record<string, string> = {}) {
  const loadsBefore = server.reportsOf('loaded').length;
  const host = start(args, env);
  await waitUntil('the test page to load', () =>
    server.reportsOf('loaded').length > loadsBefore ? true : undefined,
  );
  await server.invoke('plugin:app|name'); // the page driver is listening
  return host;
}

/** A secret as the keyring holds it for the app, or undefined while there is none. */
async function keyringSecret(name: string): Promise<string | undefined> {
  try {
    const { stdout } = await run('secret-tool', [
      'lookup',
      'service',
      APP_IDENTIFIER,
      'account',
      name,
    ]);
    return stdout === '' ? undefined : stdout;
  } catch {
    return undefined; // secret-tool exits 1 when nothing matches
  }
}

/** A loopback server that answers any page and records the paths asked for. */
async function probeServer(port: number) {
  const asked: string[] = [];
  const probe = http.createServer((req, res) => {
    asked.push(new URL(req.url ?? '/', 'http://x').pathname);
    res.writeHead(200, { 'access-control-allow-origin': '*' }).end('ok');
  });
  await new Promise<void>((resolve, reject) => {
    probe.once('error', reject);
    probe.listen(port, '127.0.0.1', resolve);
  });
  return {
    origin: `http://127.0.0.1:${(probe.address() as AddressInfo).port}`,
    asked,
    close: () => new Promise((resolve) => probe.close(resolve)),
  };
}

/** A content-security policy header as its directives, each with its sources. */
function directivesOf(policy: string): Record<string, string[]> {
  return Object.fromEntries(
    policy.split(';').map((part) => {
      const [name = '', ...sources] = part.trim().split(/\s+/);
      return [name, sources];
    }),
  );
}

async function stopAll() {
  await Promise.all(running.map((h) => h.stop()));
  running = [];
}

beforeAll(async () => {
  await server.start();
  server.mount('board-lab', inject('labDir'));
  fakeBin = await makeFakePrograms();
  await makeFakeDesktop(fakeBin);
});
afterEach(stopAll);
afterAll(() => server.stop());

describe('host window', () => {
  it('opens one window titled Veltra Student on the embedded UI', async () => {
    const host = launchHost();
    running.push(host);
    const windows = await waitUntil('the window', async () => {
      const found = await windowsTitled(TITLE);
      return found.length > 0 ? found : undefined;
    });
    expect(windows).toHaveLength(1);

    // The running executable is now the user's handler of veltra: links.
    const home = process.env.HOME ?? '';
    const entry = await readFile(
      path.join(home, `.local/share/applications/${APP_IDENTIFIER}.desktop`),
      'utf8',
    );
    expect(entry).toContain(`Exec="${HOST_EXECUTABLE}" %u`);
    expect(entry).toContain('MimeType=x-scheme-handler/veltra;');
    expect(await readFile(path.join(home, '.config/mimeapps.list'), 'utf8')).toMatch(
      /^x-scheme-handler\/veltra=vn\.veltra\.student\.desktop;?$/m,
    );

    // Nobody listens for close requests on this page, so the window closes as usual.
    await xdotool('windowactivate', '--sync', windows[0] ?? '');
    await xdotool('key', 'alt+F4');
    expect(await host.exited).toBe(0);
  });
});

describe('command bridge', () => {
  it('answers the machine, link and settings commands', async () => {
    await startAndWaitForPage([], { COMPUTERNAME: 'desktop-ab12cd' });

    expect(await server.invoke('device_info')).toEqual({
      platform: 'linux',
      name: 'Máy tính Windows (desktop-ab12cd)',
    });
    expect(await server.invoke('plugin:app|version')).toBe('1.0.0');

    await expect(server.invoke('open_link', { url: 'HTTPS://truong.vn' })).rejects.toThrow(
      /^đường dẫn không hợp lệ$/,
    );
    await expect(server.invoke('open_link', { url: 'https://truong.vn/a b' })).rejects.toThrow(
      /^đường dẫn không hợp lệ$/,
    );
    expect(await callsOf('fake-browser')).toEqual([]);
    expect(await server.invoke('open_link', { url: 'https://truong.vn/lop?x=1' })).toBeNull();
    await waitUntil('the default browser to open', async () =>
      (await callsOf('fake-browser')).length > 0 ? true : undefined,
    );
    // The desktop's default handler itself, not the xdg-open script.
    expect(await callsOf('fake-browser')).toEqual(['https://truong.vn/lop?x=1']);
    expect(await callsOf('xdg-open')).toEqual([]);

    expect(await server.invoke('open_privacy_settings', { which: 'both' })).toBeNull();
    await expect(server.invoke('open_privacy_settings', { which: 'speaker' })).rejects.toThrow(
      /^không mở được Cài đặt trên máy này$/,
    );
    await waitUntil('the settings page to open', async () =>
      (await callsOf('gnome-control-center')).length > 0 ? true : undefined,
    );
    // This settings application has no microphone page: its sound page opens instead.
    expect(await callsOf('gnome-control-center')).toEqual(['sound']);
    await expect(server.invoke('open_privacy_settings', { which: 'cam' })).rejects.toThrow(
      /^không mở được Cài đặt trên máy này$/,
    );
  });

  it('refuses malformed calls and commands it does not offer', async () => {
    await startAndWaitForPage();
    await expect(server.invoke('open_link', {})).rejects.toThrow(/open_link.*"url"/);
    await expect(server.invoke('secret_set', { name: 'device-key', value: 7 })).rejects.toThrow(
      /secret_set.*"value"/,
    );
    await expect(server.invoke('shell_exec', {})).rejects.toThrow(/^lệnh bị từ chối: shell_exec$/);
    // Without an update key the update service is off (its own tests are in update.e2e.test.ts).
    expect(await server.invoke('update_check', {})).toEqual({ status: 'DISABLED' });
    // the host is still answering
    expect(await server.invoke('share_surface', { surface: 'screen' })).toBeNull();
  });

  it('mirrors board operations on disk across a restart of the host', async () => {
    await startAndWaitForPage();
    const put = (board: string, op: string, bytes: number[]) =>
      server.script(`
        await host.invoke('queue_put', new Uint8Array(${JSON.stringify(bytes)}), {
          headers: { 'x-board': '${board}', 'x-op': '${op}', 'x-at': '258' },
        });`);
    await put('b1', 'op-1', [1, 2, 3]);
    await expect(put('b1', '../op', [1])).rejects.toThrow(/mã không hợp lệ/);
    await expect(server.invoke('queue_put', { board: 'b1' })).rejects.toThrow(/thiếu mã bảng/);
    const file = path.join(
      process.env.HOME ?? '',
      '.local/share',
      APP_IDENTIFIER,
      'board-queue/b1/op-1.op',
    );
    expect([...(await readFile(file))]).toEqual([2, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3]);
    await stopAll();

    await startAndWaitForPage();
    const loaded = await server.script(`
      const bytes = new Uint8Array(await host.invoke('queue_load', { board: 'b1' }));
      return { bytes: [...bytes], boards: await host.invoke('queue_boards') };`);
    expect(loaded).toEqual({
      bytes: [3, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3],
      boards: ['b1'],
    });
    expect(await server.invoke('queue_clear', { board: 'b1' })).toBeNull();
    expect(await server.invoke('queue_boards')).toEqual([]);
  });

  it('keeps secrets in the keyring across a restart of the host', async () => {
    await startAndWaitForPage();
    expect(await server.invoke('secret_get', { name: 'device-key' })).toBeNull();
    expect(await server.invoke('secret_delete', { name: 'device-key' })).toBeNull();
    await expect(server.invoke('secret_get', { name: 'token' })).rejects.toThrow(
      /^tên bí mật không hợp lệ$/,
    );
    await expect(
      server.invoke('secret_set', { name: 'token', value: 'x'.repeat(513) }),
    ).rejects.toThrow(/^giá trị không hợp lệ$/);
    const token = 'phiên-' + 'a'.repeat(40);
    expect(await server.invoke('secret_set', { name: 'session-token', value: token })).toBeNull();
    await stopAll();

    await startAndWaitForPage();
    expect(await server.invoke('secret_get', { name: 'session-token' })).toBe(token);
    expect(await server.invoke('secret_delete', { name: 'session-token' })).toBeNull();
    expect(await server.invoke('secret_get', { name: 'session-token' })).toBeNull();
  });

  it('does not let foreign pages or sub-frames call commands', async () => {
    await startAndWaitForPage();
    await server.invoke('secret_set', { name: 'session-token', value: 'real' });

    await server.script(`
      for (const origin of ['${server.foreignOrigin}', location.origin]) {
        const frame = document.createElement('iframe');
        frame.src = origin + '/probe.html';
        document.body.append(frame);
      }`);
    const framed = await waitUntil('both frames to probe', () => {
      const probes = server.reportsOf('probe').filter((p) => p.inFrame === true);
      return probes.length === 2 ? probes : undefined;
    });
    for (const probe of framed) {
      expect(probe.viaBridge).toBe('no bridge');
      expect(probe.simple).not.toBe('status 200');
      expect(probe.withHeaders).not.toBe('status 200');
    }

    await server.script(
      `setTimeout(() => { location.href = '${server.foreignOrigin}/probe.html'; }, 50);`,
    );
    const top = await waitUntil('the foreign page to probe', () =>
      server.reportsOf('probe').find((p) => p.inFrame === false),
    );
    expect(top.viaBridge).toBe('no bridge');
    expect(top.simple).not.toBe('status 200');
    expect(top.withHeaders).not.toBe('status 200');

    await stopAll();
    await startAndWaitForPage();
    expect(await server.invoke('secret_get', { name: 'session-token' })).toBe('real');
    await server.invoke('secret_delete', { name: 'session-token' });
  });
});

describe('window close', () => {
  it('lets a listening page decide, and closes on destroy', async () => {
    const host = await startAndWaitForPage();
    await server.script(`
      await host.listen('window://close-requested', () => post('/report', { type: 'close-requested' }));`);
    const [window] = await windowsTitled(TITLE);
    await xdotool('windowactivate', '--sync', window ?? '');
    await xdotool('key', 'alt+F4');
    await waitUntil('the close request', () => server.reportsOf('close-requested')[0]);
    expect(await windowsTitled(TITLE)).toHaveLength(1);

    server.fire('plugin:window|destroy'); // the page goes away with the window
    expect(await host.exited).toBe(0);
  });
});

describe('single instance and deep links', () => {
  it('answers the launch link, and a second launch hands its link over and exits', async () => {
    await startAndWaitForPage(['veltra://hoa-mai/edu/l/toan-9']);
    expect(await server.invoke('plugin:deep-link|get_current')).toEqual([
      'veltra://hoa-mai/edu/l/toan-9',
    ]);
    const [window] = await windowsTitled(TITLE);
    expect(window).toBeDefined();
    await xdotool('windowminimize', window ?? '');
    await waitUntil('the window to minimise', async () =>
      (await server.invoke('plugin:window|is_minimized')) === true ? true : undefined,
    );

    const second = launchHost(['veltra://j/tok-123']);
    expect(await second.exited).toBe(0);

    const event = await waitUntil('the hand-over event', () => server.reportsOf('event')[0]);
    expect(event).toMatchObject({ event: 'deep-link://new-url', payload: ['veltra://j/tok-123'] });
    expect(await server.invoke('plugin:deep-link|get_current')).toEqual(['veltra://j/tok-123']);
    await waitUntil('the window to come back', async () =>
      (await server.invoke('plugin:window|is_minimized')) === false ? true : undefined,
    );
    expect(await windowsTitled(TITLE)).toHaveLength(1);
  });
});

describe('single instance without a session bus or a display', () => {
  const NO_BUS = { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/veltra-no-bus' };

  it.each([
    { launch: 'a second launch without a session bus', env: NO_BUS },
    { launch: 'a second launch without a display', env: { DISPLAY: '' } },
  ])('$launch hands its link over and exits', async ({ env }) => {
    await startAndWaitForPage([], NO_BUS);
    const before = server.reportsOf('event').length;
    const second = launchHost(['veltra://j/tok-456'], { ...NO_BUS, ...env });
    expect(await second.exited).toBe(0);
    const event = await waitUntil('the hand-over event', () => server.reportsOf('event')[before]);
    expect(event).toMatchObject({ event: 'deep-link://new-url', payload: ['veltra://j/tok-456'] });
    expect(await windowsTitled(TITLE)).toHaveLength(1);
  });
});

describe('failing starts', () => {
  it('says the set-up failed when the single-instance claim cannot be made', async () => {
    const notAFolder = path.join(await mkdtemp(path.join(tmpdir(), 'veltra-run-')), 'file');
    await writeFile(notAFolder, '');
    const host = launchHost([], { XDG_RUNTIME_DIR: notAFolder });
    expect(await host.exited).toBe(1);
    expect(host.output()).toMatch(/^Failed to setup app: .+/m);
  });

  it('says the window could not start without a display', async () => {
    const host = launchHost([], { DISPLAY: '' });
    expect(await host.exited).toBe(1);
    expect(host.output()).toContain('Không khởi động được cửa sổ ứng dụng');
  });
});

describe('start-up hook', () => {
  it('reloads a crashed renderer at most three times a minute', async () => {
    const host = await startAndWaitForPage();
    const [window = ''] = await windowsTitled(TITLE);
    const first = server.reportsOf('loaded').length;
    // Returns once the host has decided on the fourth crash: the page stays dead.
    await crashPastTheReloads(server, host, window);
    expect(server.reportsOf('loaded').length).toBe(first + 3);
  });

  it('grants the microphone to the app page only, without a prompt', async () => {
    await startAndWaitForPage([], { VELTRA_DEV_MOCK_CAPTURE: '1' });
    const ask = `
      try {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        stream.getTracks().forEach((t) => t.stop());
        return 'granted';
      } catch (error) {
        return error.name;
      }`;
    expect(await server.script(ask)).toBe('granted');

    await server.script(`
      const frame = document.createElement('iframe');
      frame.src = '${server.foreignOrigin}/mic.html';
      document.body.append(frame);`);
    const framed = await waitUntil('the foreign frame to ask', () => server.reportsOf('mic')[0]);
    expect(framed).toMatchObject({ origin: server.foreignOrigin, result: 'NotAllowedError' });
  });

  it('refuses the microphone to a foreign page opened in the window itself', async () => {
    await startAndWaitForPage([], { VELTRA_DEV_MOCK_CAPTURE: '1' });
    const before = server.reportsOf('mic').length;
    await server.script(
      `setTimeout(() => location.assign('${server.foreignOrigin}/mic.html'), 0); return true;`,
    );
    const asked = await waitUntil('the foreign page to ask', () => server.reportsOf('mic')[before]);
    expect(asked).toMatchObject({ origin: server.foreignOrigin, result: 'NotAllowedError' });
  });
});

describe('embedded UI', () => {
  it('starts in the window and keeps its device key in the keyring through the bridge', async () => {
    running.push(launchHost());
    await waitUntil('the window', async () =>
      (await windowsTitled(TITLE)).length > 0 ? true : undefined,
    );
    // The UI's first server request asks the bridge for the device key, creating it once.
    const key = await waitUntil('the UI to create its device key', () =>
      keyringSecret('device-key'),
    );
    expect(key).toMatch(/^[A-Za-z0-9_-]{43}$/);
    await stopAll();

    await startAndWaitForPage();
    expect(await server.invoke('secret_get', { name: 'device-key' })).toBe(key);
    await server.invoke('secret_delete', { name: 'device-key' });
  });

  it('carries the content security policy on its assets, and the page keeps to it', async () => {
    const inspector = await freePort();
    running.push(launchHost([], { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspector}` }));
    // The development API's address, which the policy lists, and a loopback origin it does not.
    const listed = await probeServer(58081);
    const unlisted = await probeServer(0);
    const page = await InspectedPage.open(inspector);
    try {
      await page.loaded('veltra-app://localhost');
      const served = (await page.script(`
        const headersOf = async (url) => {
          const response = await fetch(url);
          return [response.headers.get('content-security-policy'), response.headers.get('permissions-policy')];
        };
        return {
          origin: location.origin,
          page: await headersOf(location.href),
          scripts: await Promise.all([...document.scripts].map((script) => headersOf(script.src))),
        };`)) as { origin: string; page: [string, string]; scripts: [string, string][] };
      expect(served.origin).toBe('veltra-app://localhost');
      expect(served.scripts.length).toBeGreaterThan(0);
      for (const asset of served.scripts) expect(asset).toEqual(served.page);
      const [policy, permissions] = served.page;
      expect(permissions).toBe('camera=(self), microphone=(self)');
      const directives = directivesOf(policy);
      expect(directives['default-src']).toEqual(["'self'"]);
      expect(directives['script-src']?.slice(0, 2)).toEqual(["'self'", "'wasm-unsafe-eval'"]);
      expect(directives['script-src']).not.toContain("'unsafe-eval'");
      expect(directives['script-src']).not.toContain("'unsafe-inline'");
      expect(directives['connect-src']?.slice(0, 3)).toEqual(["'self'", 'ipc:', 'ipc://localhost']);
      expect(directives['connect-src']).toContain(listed.origin);
      for (const wide of ['*', 'http:', 'https:', 'ws:', 'wss:']) {
        expect(directives['connect-src']).not.toContain(wide);
      }

      // The refusal is reported as a policy violation of its own: waiting for that report shows
      // that the policy stopped the request before it left, and not the network.
      const fetched = await page.script(`
        const violation = new Promise((resolve) => {
          document.addEventListener('securitypolicyviolation', (event) => {
            if (event.blockedURI.endsWith('/csp-probe')) {
              resolve({ directive: event.effectiveDirective, blocked: event.blockedURI });
            }
          });
        });
        const attempt = (origin) =>
          fetch(origin + '/csp-probe').then((response) => 'status ' + response.status, (error) => error.name);
        return {
          listed: await attempt('${listed.origin}'),
          unlisted: await attempt('${unlisted.origin}'),
          violation: await Promise.race([violation, new Promise((resolve) => setTimeout(() => resolve('none'), 10000))]),
        };`);
      expect(fetched).toEqual({
        listed: 'status 200',
        unlisted: 'TypeError',
        violation: { directive: 'connect-src', blocked: `${unlisted.origin}/csp-probe` },
      });
      expect(listed.asked).toContain('/csp-probe');
      expect(unlisted.asked).toEqual([]);
    } finally {
      page.close();
      await Promise.all([listed.close(), unlisted.close()]);
    }
  });

  it('takes a join link of a second launch into the waiting room, naming the machine as the host does', async () => {
    await startAndWaitForPage();
    const machine = (await server.invoke('device_info')) as { name: string };
    await stopAll();
    // The embedded UI talks to the development server on its fixed loopback port.
    const classroom = await startDevServer(['--port', '58081', '--dev-control']);
    try {
      running.push(launchHost());
      await waitUntil('the window', async () =>
        (await windowsTitled(TITLE)).length > 0 ? true : undefined,
      );
      const second = launchHost(['veltra://j/sDemoAnToan4aOpenNow0001']);
      expect(await second.exited).toBe(0);

      const waiting = await waitUntil(
        'the student in the waiting room',
        async () => {
          const { json } = await classroom.control('overview');
          const { classSessions } = json as {
            classSessions: { lobby: { fullName: string; deviceLabel: string }[] }[];
          };
          return classSessions.flatMap((s) => s.lobby).find((e) => e.fullName === 'Nguyễn Minh An');
        },
        45_000,
      );
      expect(waiting.deviceLabel).toBe(machine.name.slice(0, 60));
    } finally {
      await stopAll();
      await classroom.stop();
    }
  });
});

describe('board operation mirror', () => {
  // The development server on the loopback port the pages use by default, answering the test
  // page's origin as the app's own.
  const startClassroom = (seedFile: string, data: string) =>
    startDevServer(
      ['--port', '58081', '--dev-control', '--seed', seedFile, '--app-origin', server.appOrigin],
      data,
    );
  const lab = (source: string) =>
    server.script(
      `await import('/board-lab/assets/lab.js'); const lab = window.boardLab; ${source}`,
    );
  const labState = () => lab('return lab.state();') as Promise<{ status: string; pending: number }>;

  it('brings back strokes drawn offline after the web view lost its storage', async () => {
    const seed = await bigClassSeed(1);
    const data = await mkdtemp(path.join(tmpdir(), 'veltra-mirror-'));
    let classroom: DevServer = await startClassroom(seed.file, data);
    try {
      const sessionId = BIG_CLASS_OPEN_SESSION;
      await classroom.control('class-open', { sessionId });
      const board = (await classroom.control('board-open', { sessionId })).json as { id: string };
      await classroom.control('board-grant', { sessionId, accountId: seed.accountIds[0] });
      const deviceKey = 'host-mirror-device-key-0123456789abcdefghij';
      const login = await signInAs(classroom, 'hs1', deviceKey);

      await startAndWaitForPage();
      await server.invoke('secret_set', { name: 'session-token', value: login.sessionToken });
      await server.invoke('secret_set', { name: 'device-key', value: deviceKey });
      await lab(`lab.open(${JSON.stringify(board.id)});`);
      await waitUntil('the board to open', async () =>
        (await labState()).status === 'online' ? true : undefined,
      );

      // The server goes away; the strokes wait in the page's queue and in the host's mirror.
      await classroom.kill();
      await waitUntil('the board to go offline', async () =>
        (await labState()).status === 'offline' ? true : undefined,
      );
      const opIds = (await lab('return lab.draw(5);')) as string[];
      // The page mirrors each stroke on its own; every one must be on disk before the stop.
      const home = process.env.HOME ?? '';
      const mirrored = path.join(home, '.local/share', APP_IDENTIFIER, 'board-queue', board.id);
      await waitUntil('the mirror to hold every stroke', async () => {
        const files = await readdir(mirrored).catch(() => [] as string[]);
        return opIds.every((opId) => files.includes(`${opId}.op`)) ? true : undefined;
      });
      await stopAll();

      // The web view's storage is wiped; the mirror on disk is all that is left.
      await rm(path.join(home, '.local/share', APP_IDENTIFIER, 'webview'), {
        recursive: true,
        force: true,
      });
      classroom = await startClassroom(seed.file, data);
      await startAndWaitForPage();
      await lab(`lab.open(${JSON.stringify(board.id)});`);
      const historyText = async () => {
        const history = await fetch(
          `${classroom.base}/collab/boards/${board.id}/ops?since=0&limit=500`,
          {
            headers: {
              authorization: `Bearer ${login.sessionToken}`,
              'x-requested-with': 'veltra',
              'x-veltra-device': deviceKey,
            },
          },
        );
        return Buffer.from(await history.arrayBuffer()).toString('latin1');
      };
      // Wait for the strokes themselves in the server's history: a board that is still opening
      // can report nothing pending before it has taken in what the mirror holds.
      let body = '';
      await waitUntil(
        'the recovered strokes to be sent',
        async () => {
          body = await historyText();
          return opIds.every((opId) => body.includes(opId)) ? true : undefined;
        },
        40_000,
      );
      for (const opId of opIds) expect(body.split(opId).length - 1, opId).toBe(1);
      // Each acknowledged stroke then leaves the mirror.
      await waitUntil('the mirror to empty', async () =>
        ((await server.invoke('queue_boards')) as string[]).length === 0 ? true : undefined,
      );
    } finally {
      await stopAll();
      await classroom.stop();
      await rm(data, { recursive: true, force: true });
      await seed.remove();
    }
  });
});
