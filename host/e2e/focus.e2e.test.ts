// The focus lock of the real window under Xvfb with Openbox: what the window manager shows of the
// lock, the watcher's events when another window takes the focus, the window is minimised or a
// second monitor appears, the release of a lock whose page died, and the outbox across a killed host.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  crashPastTheReloads,
  launchHost,
  TestServer,
  waitUntil,
  windowsTitled,
  wmView,
  xdotool,
  type HostProcess,
} from './harness';

const run = promisify(execFile);
const TITLE = 'Veltra Student';
const server = new TestServer();
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function startHost(): Promise<HostProcess> {
  const loadsBefore = server.reportsOf('loaded').length;
  const host = launchHost([], { VELTRA_DEV_URL: `${server.appOrigin}/app.html` });
  await waitUntil('the test page to load', () =>
    server.reportsOf('loaded').length > loadsBefore ? true : undefined,
  );
  await server.invoke('plugin:app|name'); // the page driver is listening
  return host;
}

// The window functions a window asks of the window manager (_MOTIF_WM_HINTS); "all" when it
// sets none.
const MWM_FUNC_ALL = 0x1;
const MWM_FUNC_MINIMIZE = 0x8;
const MWM_FUNC_CLOSE = 0x20;
async function motifFunctions(window: string): Promise<number> {
  const { stdout } = await run('xprop', ['-id', window, '_MOTIF_WM_HINTS']);
  const fields = stdout
    .split('=')[1]
    ?.split(',')
    .map((field) => Number(field.trim()));
  const [flags = 0, functions = MWM_FUNC_ALL] = fields ?? [];
  return flags & 0x1 ? functions : MWM_FUNC_ALL; // flag 1: the functions field is set
}

async function activeWindow(): Promise<number> {
  const { stdout } = await run('xprop', ['-root', '_NET_ACTIVE_WINDOW']);
  return Number.parseInt(stdout.split('#')[1]?.trim() ?? '0', 16);
}

async function activate(window: string): Promise<void> {
  await xdotool('windowactivate', window);
  await waitUntil(`window ${window} to become active`, async () =>
    (await activeWindow()) === Number(window) ? true : undefined,
  );
}

/** The focus-lock events the page received after `mark` ("lost SWITCHED_WINDOW", "returned"…). */
function eventsSince(mark: number): string[] {
  return server
    .reportsOf('focus')
    .slice(mark)
    .map((report) => {
      const event = report.event as { type: string; cause?: string; count?: number };
      return [event.type, event.cause ?? event.count].filter((p) => p !== undefined).join(' ');
    });
}

const mark = () => server.reportsOf('focus').length;

beforeAll(() => server.start());
afterAll(() => server.stop());

describe('focus lock of the real window', () => {
  let host: HostProcess;
  let window = '';
  let intruder: ChildProcess;
  let intruderWindow = '';

  beforeAll(async () => {
    await xdotool('mousemove', '100', '100');
    host = await startHost();
    [window = ''] = await windowsTitled(TITLE);
    await server.script(
      `await host.listen('focus-lock://changed', (event) => post('/report', { type: 'focus', event }));`,
    );
    intruder = spawn(
      'xmessage',
      ['-name', 'focus-intruder', '-geometry', '300x120+40+40', 'Ứng dụng khác'],
      {
        stdio: 'ignore',
      },
    );
    intruderWindow = await waitUntil('the other window', async () => {
      try {
        const found = await xdotool('search', '--onlyvisible', '--classname', 'focus-intruder');
        return found.split('\n')[0] || undefined;
      } catch {
        return undefined;
      }
    });
  });
  afterAll(async () => {
    intruder?.kill();
    await run('xrandr', ['--delmonitor', 'second']).catch(() => undefined);
    await host?.stop();
  });

  it('offers the lock and refuses the capture block with a clear error', async () => {
    expect(await server.invoke('plugin:focus-lock|capabilities')).toEqual(['FOCUS_LOCK']);
    await expect(
      server.invoke('plugin:focus-lock|set_capture_block', { on: true }),
    ).rejects.toThrow(/không giấu được nội dung cửa sổ/);
    // Turning the block off needs nothing of the window manager.
    expect(await server.invoke('plugin:focus-lock|set_capture_block', { on: false })).toBeNull();
  });

  it('locks the window full screen, on top, and gives it the focus', async () => {
    expect(await server.invoke('plugin:focus-lock|lock')).toBeNull();
    const view = await waitUntil('the locked window', async () => {
      const seen = await wmView(window);
      return seen.state.includes('_NET_WM_STATE_FULLSCREEN') &&
        seen.state.includes('_NET_WM_STATE_ABOVE')
        ? seen
        : undefined;
    });
    expect(view.state).toContain('_NET_WM_STATE_FULLSCREEN');
    // Locking gave the window the focus.
    await waitUntil('the locked window to be active', async () =>
      (await activeWindow()) === Number(window) ? true : undefined,
    );
  });

  // Openbox keeps close and minimise on every frame whatever a window asks (it does not let
  // Motif hints remove those two), so what is checked here is what the window asks of any
  // window manager, and that the window manager's close (Alt+F4) leaves the locked window open.
  it('asks for neither close nor minimise, and stays open when closed from the frame', async () => {
    const functions = await motifFunctions(window);
    expect(functions & MWM_FUNC_ALL).toBe(0);
    expect(functions & MWM_FUNC_CLOSE).toBe(0);
    expect(functions & MWM_FUNC_MINIMIZE).toBe(0);
    await activate(window);
    await xdotool('key', 'alt+F4');
    // Nothing marks a refused close; a closing window would be gone well within this time.
    await sleep(1000);
    await server.invoke('plugin:app|name'); // the page is still there to answer
    expect(await windowsTitled(TITLE)).toContain(window);
  });

  it('reports one loss when another window is active for 2 s, and one return', async () => {
    const from = mark();
    await activate(intruderWindow);
    await waitUntil('the loss', () => (eventsSince(from).length > 0 ? true : undefined));
    await sleep(2000 - 1500);
    await activate(window);
    await waitUntil('the return', () => (eventsSince(from).length > 1 ? true : undefined));
    await sleep(1500); // nothing else follows
    expect(eventsSince(from)).toEqual(['lost SWITCHED_WINDOW', 'returned']);
    const view = await wmView(window);
    expect(view.state).toContain('_NET_WM_STATE_FULLSCREEN');
    expect(view.state).toContain('_NET_WM_STATE_ABOVE');
  });

  it('reports nothing when the student is back within 700 ms', async () => {
    const from = mark();
    await activate(intruderWindow);
    await sleep(300);
    await activate(window);
    await sleep(2000);
    expect(eventsSince(from)).toEqual([]);
  });

  it('reports leaving the app when the window is minimised', async () => {
    const from = mark();
    await xdotool('windowminimize', window);
    await waitUntil('the loss', () => (eventsSince(from).length > 0 ? true : undefined));
    expect(eventsSince(from)).toEqual(['lost LEFT_APP']);
    await activate(window);
    await waitUntil('the return', () => (eventsSince(from).length > 1 ? true : undefined));
  });

  it('reports a second monitor once, with the count', async () => {
    const from = mark();
    await run('xrandr', ['--setmonitor', 'second', '600/160x300/80+800+600', 'none']);
    await waitUntil('the screens event', () => (eventsSince(from).length > 0 ? true : undefined));
    await sleep(1500);
    expect(eventsSince(from)).toEqual(['screens 2']);
  });

  it('releases everything on unlock', async () => {
    expect(await server.invoke('plugin:focus-lock|unlock')).toBeNull();
    const view = await waitUntil('the released window', async () => {
      const seen = await wmView(window);
      return seen.state.includes('_NET_WM_STATE_FULLSCREEN') ? undefined : seen;
    });
    expect(view.state).not.toContain('_NET_WM_STATE_ABOVE');
    expect(view.actions).toContain('_NET_WM_ACTION_CLOSE');
    expect(view.actions).toContain('_NET_WM_ACTION_MINIMIZE');
    expect(await motifFunctions(window)).toBe(MWM_FUNC_ALL);
    // Unlocking again changes nothing and succeeds.
    expect(await server.invoke('plugin:focus-lock|unlock')).toBeNull();
  });
});

describe('focus outbox', () => {
  it('keeps its reports across a killed host', async () => {
    const first = await startHost();
    const report = {
      sessionId: 'ses-1',
      state: 'LOST',
      event: 'LEFT_APP',
      occurredAt: '2026-12-14T08:00:00.000Z',
    };
    const id = await server.invoke('plugin:focus-lock|outbox_push', { report });
    await expect(
      server.invoke('plugin:focus-lock|outbox_push', {
        report: { sessionId: 'ses-1', reason: 'x' },
      }),
    ).rejects.toThrow(/^báo cáo không hợp lệ$/);
    first.process.kill('SIGKILL');
    await first.exited;

    const second = await startHost();
    const items = (await server.invoke('plugin:focus-lock|outbox_list')) as Array<{
      id: number;
      report: unknown;
    }>;
    expect(items.map((item) => [item.id, item.report])).toEqual([[id, report]]);
    await second.stop();
  });
});

describe('a locked window over a dead page', () => {
  it('is released once the page will not be reloaded', async () => {
    const host = await startHost();
    const [window = ''] = await windowsTitled(TITLE);
    // Three reloads in a minute are allowed; the fourth crash leaves the page dead, and the lock
    // is let go with it.
    await crashPastTheReloads(server, host, window);
    expect((await wmView(window)).actions).toContain('_NET_WM_ACTION_CLOSE');
    await host.stop();
  });
});
