// Starts the real development server for a test and talks to it over HTTP.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '../..');
// Another build of the server (the sanitizer build for the fuzz runs) may be named instead.
const EXECUTABLE = process.env.VELTRA_DEVSERVER ?? path.join(root, 'build/server/veltra-devserver');

export interface DevServer {
  base: string;
  /** The server process's id. */
  pid: number;
  graphql: (
    body: unknown,
    headers?: Record<string, string>,
  ) => Promise<{ status: number; headers: Headers; json: unknown }>;
  /** Runs a teacher/test action of the control API (the server must run with --dev-control). */
  control: (
    action: string,
    body?: unknown,
    headers?: Record<string, string>,
  ) => Promise<{ status: number; json: unknown }>;
  stop: () => Promise<void>;
  /** Whether the process still runs, and everything it printed so far. */
  running: () => boolean;
  output: () => string;
  /** Ends the process at once (SIGKILL), as a crash or a power cut would; the data stays. */
  kill: () => Promise<void>;
}

/**
 * Starts a server on a fresh data folder, removed on stop, or on `dataDir`, which is kept (a
 * restart of the same server).
 */
export async function startDevServer(
  args: string[] = [],
  dataDir?: string,
  executable = EXECUTABLE,
): Promise<DevServer> {
  const data = dataDir ?? (await mkdtemp(path.join(tmpdir(), 'veltra-devserver-')));
  const child: ChildProcess = spawn(executable, ['--port', '0', '--data', data, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const base = await new Promise<string>((resolve, reject) => {
    child.stdout?.on('data', (chunk: Buffer) => {
      output += chunk.toString();
      const match = /http:\/\/127\.0\.0\.1:(\d+)\/edu/.exec(output);
      if (match) resolve(match[0]);
    });
    child.stderr?.on('data', (chunk: Buffer) => (output += chunk.toString()));
    child.on('exit', (code) => reject(new Error(`server exited (${code}): ${output}`)));
  });
  const ended = async (signal: NodeJS.Signals) => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((resolve) => child.on('exit', resolve));
    child.kill(signal);
    await exited;
  };
  return {
    base,
    pid: child.pid ?? 0,
    async graphql(body, headers = {}) {
      const response = await fetch(`${base}/graphql`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'x-requested-with': 'veltra', ...headers },
        body: typeof body === 'string' ? body : JSON.stringify(body),
      });
      return { status: response.status, headers: response.headers, json: await response.json() };
    },
    async control(action, body = {}, headers = {}) {
      const response = await fetch(`${base}/dev/${action}`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', ...headers },
        body: typeof body === 'string' ? body : JSON.stringify(body),
      });
      return { status: response.status, json: await response.json() };
    },
    async stop() {
      await ended('SIGTERM');
      if (!dataDir) await rm(data, { recursive: true, force: true });
    },
    running: () => child.exitCode === null && child.signalCode === null,
    output: () => output,
    kill: () => ended('SIGKILL'),
  };
}

const LOGIN = `mutation ClassroomLogin($input: LoginInput!) {
  login(input: $input) { status sessionToken deviceLimit { ticket others { id label } } } }`;

export interface SignInAnswer {
  status: string;
  sessionToken: string;
  deviceLimit: { ticket: string; others: { id: string; label: string }[] };
}

/** Signs the demo student an.nguyen in from the named device (its label and device key). */
export function signInStudent(server: DevServer, device: string): Promise<SignInAnswer> {
  return signInAs(server, 'an.nguyen', device);
}

/** Signs a student of the demo school in from the named device (its label and device key). */
export async function signInAs(
  server: DevServer,
  username: string,
  device: string,
  password = 'hocsinh123',
): Promise<SignInAnswer> {
  const response = await server.graphql(
    {
      query: LOGIN,
      variables: {
        input: {
          username,
          password,
          schoolCode: 'demo',
          client: 'APP',
          device: { platform: 'WINDOWS', label: device },
        },
      },
    },
    { 'x-veltra-device': device },
  );
  return (response.json as { data: { login: SignInAnswer } }).data.login;
}
