// Drives the real host executable under the X server of the test session (xvfb-run with a
// window manager, a D-Bus session and an unlocked keyring; see run.sh).
import { spawn, execFile, type ChildProcess } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import net, { type AddressInfo } from 'node:net';
import path from 'node:path';
import { promisify } from 'node:util';
import WebSocket from 'ws';

const run = promisify(execFile);
const root = path.resolve(import.meta.dirname, '../..');
export const HOST_EXECUTABLE = path.join(root, 'build/host/veltra-student');
const PAGES = path.join(import.meta.dirname, 'pages');

export type Report = Record<string, unknown> & { type: string };
interface Job {
  id: number;
  kind: 'invoke' | 'script';
  command?: string;
  args?: unknown;
  source?: string;
}
interface JobResult {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
}

export async function waitUntil<T>(
  what: string,
  probe: () => T | undefined | Promise<T | undefined>,
  timeoutMs = 15_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/**
 * Serves the test pages on two loopback origins (the second plays a foreign site), collects
 * what the pages report, and hands jobs to the page driver.
 */
export class TestServer {
  readonly reports: Report[] = [];
  private readonly jobs: Job[] = [];
  private readonly results = new Map<number, JobResult>();
  private waitingPollers: http.ServerResponse[] = [];
  private nextJobId = 1;
  /** URL prefix → folder served under it. */
  private readonly mounts = new Map<string, string>();
  private servers: http.Server[] = [];
  origins: string[] = [];

  async start(): Promise<void> {
    for (let i = 0; i < 2; i += 1) {
      const server = http.createServer((req, res) => void this.handle(req, res));
      await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
      this.servers.push(server);
      this.origins.push(`http://127.0.0.1:${(server.address() as AddressInfo).port}`);
    }
  }

  async stop(): Promise<void> {
    for (const poller of this.waitingPollers) poller.writeHead(204).end();
    this.waitingPollers = [];
    await Promise.all(this.servers.map((s) => new Promise((resolve) => s.close(resolve))));
  }

  get appOrigin(): string {
    return this.origins[0] ?? '';
  }

  get foreignOrigin(): string {
    return this.origins[1] ?? '';
  }

  /** Serves the files of `dir` under "/<prefix>/" on both origins. */
  mount(prefix: string, dir: string): void {
    this.mounts.set(`/${prefix}/`, dir);
  }

  /** The file a GET asks for: a test page by its name, or a file of a mounted folder. */
  private fileOf(pathname: string): string {
    for (const [prefix, dir] of this.mounts) {
      if (!pathname.startsWith(prefix)) continue;
      const file = path.resolve(dir, `.${path.posix.normalize(pathname.slice(prefix.length - 1))}`);
      return file.startsWith(dir + path.sep) ? file : '';
    }
    return path.join(PAGES, path.basename(pathname));
  }

  reportsOf(type: string): Report[] {
    return this.reports.filter((r) => r.type === type);
  }

  /** Runs a host command in the app page; resolves with its result or rejects with its error. */
  invoke(command: string, args?: unknown): Promise<unknown> {
    return this.queue({ kind: 'invoke', command, args });
  }

  /** Runs an async script body in the app page (`host` and `post` are in scope). */
  script(source: string): Promise<unknown> {
    return this.queue({ kind: 'script', source });
  }

  /** Sends a host command to the app page without waiting for an answer that may never come. */
  fire(command: string, args?: unknown): void {
    this.enqueue({ kind: 'invoke', command, args });
  }

  private enqueue(job: Omit<Job, 'id'>): number {
    const id = this.nextJobId++;
    this.jobs.push({ id, ...job });
    this.flushJobs();
    return id;
  }

  private async queue(job: Omit<Job, 'id'>): Promise<unknown> {
    const id = this.enqueue(job);
    const result = await waitUntil(`job ${id} (${job.command ?? 'script'})`, () =>
      this.results.get(id),
    );
    if (!result.ok) throw new Error(result.error);
    return result.value;
  }

  private flushJobs(): void {
    while (this.jobs.length > 0 && this.waitingPollers.length > 0) {
      const poller = this.waitingPollers.shift();
      const job = this.jobs.shift();
      poller?.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(job));
    }
  }

  private async handle(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://x');
    if (req.method === 'POST') {
      const chunks: Buffer[] = [];
      for await (const chunk of req) chunks.push(chunk as Buffer);
      const body = JSON.parse(Buffer.concat(chunks).toString('utf8')) as unknown;
      if (url.pathname === '/result') {
        const result = body as JobResult;
        this.results.set(result.id, result);
      } else {
        this.reports.push(body as Report);
      }
      res.writeHead(204).end();
      return;
    }
    if (url.pathname === '/next') {
      this.waitingPollers.push(res);
      req.on('close', () => {
        this.waitingPollers = this.waitingPollers.filter((p) => p !== res);
      });
      this.flushJobs();
      return;
    }
    try {
      const file = await readFile(this.fileOf(url.pathname));
      const type = url.pathname.endsWith('.js') ? 'text/javascript' : 'text/html; charset=utf-8';
      res.writeHead(200, { 'content-type': type, 'cache-control': 'no-store' }).end(file);
    } catch {
      res.writeHead(404).end();
    }
  }
}

export interface HostProcess {
  process: ChildProcess;
  exited: Promise<number | null>;
  output: () => string;
  stop: () => Promise<void>;
}

/** Starts the host executable with the given arguments and extra environment. */
export function launchHost(args: string[] = [], env: Record<string, string> = {}): HostProcess {
  const child = spawn(HOST_EXECUTABLE, args, {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d: Buffer) => (output += d.toString()));
  child.stderr.on('data', (d: Buffer) => (output += d.toString()));
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    process: child,
    exited,
    output: () => output,
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

/** X11 ids of the visible top-level windows with exactly this title. */
export async function windowsTitled(title: string): Promise<string[]> {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function xdotool(...args: string[]): Promise<string> {
  const { stdout } = await run('xdotool', args);
  return stdout.trim();
}

/** Process ids of the web-view renderers started by the given host process. */
export async function rendererPids(hostPid: number): Promise<number[]> {
  const { stdout } = await run('ps', ['-eo', 'pid=,ppid=,comm=']);
  const rows = stdout
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((cols) => cols.length >= 3)
    .map(([pid, ppid, comm]) => ({ pid: Number(pid), ppid: Number(ppid), comm: comm ?? '' }));
  const descendants = new Set<number>([hostPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const row of rows) {
      if (descendants.has(row.ppid) && !descendants.has(row.pid)) {
        descendants.add(row.pid);
        grew = true;
      }
    }
  }
  return rows
    .filter((row) => descendants.has(row.pid) && row.comm.startsWith('WebKitWebProces'))
    .map((row) => row.pid);
}

/** The window manager's view of a window: its state atoms and the actions it allows. */
export async function wmView(window: string): Promise<{ state: string; actions: string }> {
  const { stdout } = await run('xprop', [
    '-id',
    window,
    '_NET_WM_STATE',
    '_NET_WM_ALLOWED_ACTIONS',
  ]);
  const [state = '', actions = ''] = stdout.split('\n');
  return { state, actions };
}

const fullScreen = async (window: string) =>
  (await wmView(window)).state.includes('_NET_WM_STATE_FULLSCREEN');

/**
 * Kills the renderer of the host's page until the host gives the page up: it reloads the page
 * after each of the first three crashes in a minute (each reload is awaited through the page's
 * "loaded" report), not after the fourth. The window is locked first and stays locked through
 * the reloads; the host lets go of it in the very step where it decides not to reload, so the
 * release marks that decision and the function returns on it.
 */
export async function crashPastTheReloads(
  server: TestServer,
  host: HostProcess,
  window: string,
): Promise<void> {
  await server.invoke('plugin:focus-lock|lock');
  await waitUntil('the locked window', async () => ((await fullScreen(window)) ? true : undefined));
  const loads = () => server.reportsOf('loaded').length;
  const first = loads();
  const killed = new Set<number>();
  for (let crash = 1; crash <= 4; crash += 1) {
    if (!(await fullScreen(window))) throw new Error(`the window was let go before crash ${crash}`);
    // A renderer killed in an earlier round can stay in the process list until it is reaped.
    const renderer = await waitUntil('a live renderer', async () =>
      (await rendererPids(host.process.pid ?? 0)).find((pid) => !killed.has(pid)),
    );
    killed.add(renderer);
    process.kill(renderer, 'SIGKILL');
    if (crash <= 3) {
      await waitUntil(`reload ${crash}`, () => (loads() === first + crash ? true : undefined));
    }
  }
  await waitUntil('the window to be let go over the dead page', async () =>
    (await fullScreen(window)) ? undefined : true,
  );
}

/** A loopback port that nothing listens on now, for a server the host starts itself. */
export async function freePort(): Promise<number> {
  const probe = net.createServer();
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address() as AddressInfo;
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

interface InspectorReply {
  id?: number;
  result?: {
    result?: { objectId?: string; value?: unknown; description?: string };
    wasThrown?: boolean;
  };
  error?: { message: string };
}

interface InspectorFrame {
  method?: string;
  params?: { message?: string; targetId?: string; targetInfo?: { targetId: string; type: string } };
}

/**
 * The page of a host window started with WebKit's remote inspector on a loopback port
 * (WEBKIT_INSPECTOR_HTTP_SERVER; development builds turn on the developer extras it needs). It
 * runs scripts in the embedded UI, which has no test driver of its own. A navigation can move the
 * page to a new renderer: commands always go to the page's latest target, and a call to a target
 * that goes away fails instead of waiting for ever.
 */
export class InspectedPage {
  private nextId = 1;
  private target: string | null = null;
  private readonly calls = new Map<
    number,
    { target: string; settle: (reply: InspectorReply) => void }
  >();

  private constructor(private readonly socket: WebSocket) {
    socket.on('message', (data: Buffer) =>
      this.receive(JSON.parse(data.toString()) as InspectorFrame),
    );
  }

  private receive(frame: InspectorFrame): void {
    const { method, params = {} } = frame;
    if (method === 'Target.targetCreated' && params.targetInfo?.type === 'page') {
      this.target = params.targetInfo.targetId;
    } else if (method === 'Target.targetDestroyed') {
      if (this.target === params.targetId) this.target = null;
      for (const [id, call] of this.calls) {
        if (call.target === params.targetId) call.settle({ id, error: { message: 'page gone' } });
      }
    } else if (method === 'Target.dispatchMessageFromTarget') {
      const reply = JSON.parse(params.message ?? '{}') as InspectorReply;
      if (reply.id !== undefined) this.calls.get(reply.id)?.settle(reply);
    }
  }

  /** Connects to the window's page once the inspector lists it. */
  static async open(port: number): Promise<InspectedPage> {
    const socketPath = await waitUntil('the page in the inspector', async () => {
      const list = await fetch(`http://127.0.0.1:${port}/`).then(
        (response) => response.text(),
        () => '',
      );
      return /\/socket\/\d+\/\d+\/WebPage/.exec(list)?.[0];
    });
    const socket = new WebSocket(`ws://127.0.0.1:${port}${socketPath}`);
    await new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    });
    return new InspectedPage(socket);
  }

  private async call(method: string, params: Record<string, unknown>): Promise<InspectorReply> {
    const target = await waitUntil('a page to inspect', () => this.target ?? undefined);
    const id = this.nextId++;
    const reply = new Promise<InspectorReply>((settle) => this.calls.set(id, { target, settle }));
    const message = JSON.stringify({ id, method, params });
    this.socket.send(
      JSON.stringify({
        id,
        method: 'Target.sendMessageToTarget',
        params: { targetId: target, message },
      }),
    );
    const answer = await reply;
    this.calls.delete(id);
    if (answer.error) throw new Error(`${method}: ${answer.error.message}`);
    return answer;
  }

  /** Runs an async script body in the page and returns its result, copied out by value. */
  async script(source: string): Promise<unknown> {
    const started = await this.call('Runtime.evaluate', {
      expression: `(async () => { ${source} })()`,
    });
    const promiseObjectId = started.result?.result?.objectId;
    if (!promiseObjectId) throw new Error('the script did not start');
    const settled = await this.call('Runtime.awaitPromise', {
      promiseObjectId,
      returnByValue: true,
    });
    if (settled.result?.wasThrown) {
      throw new Error(`the script failed: ${settled.result.result?.description ?? ''}`);
    }
    return settled.result?.result?.value;
  }

  /** Waits until the page at `origin` has loaded. */
  async loaded(origin: string): Promise<void> {
    const ready = `return document.readyState === 'complete' ? location.origin : '';`;
    await waitUntil(`the page of ${origin}`, async () =>
      (await this.script(ready).catch(() => '')) === origin ? true : undefined,
    );
  }

  close(): void {
    this.socket.close();
  }
}
