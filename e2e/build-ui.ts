// Builds the UI once for the browser tests. The browser edition is served by the development
// server itself, so its API and channel addresses are the page's own origin rather than the fixed
// loopback port.
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import type { TestProject } from 'vitest/node';

const run = promisify(execFile);
const root = path.resolve(import.meta.dirname, '..');

declare module 'vitest' {
  export interface ProvidedContext {
    uiDir: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const outDir = await mkdtemp(path.join(tmpdir(), 'veltra-ui-e2e-'));
  // The test runner's NODE_ENV would otherwise make these development builds.
  const env = {
    ...process.env,
    NODE_ENV: 'production',
    VITE_APP_API_URL: '/edu/graphql',
    VITE_APP_WS_URL: '/edu/ws',
  };
  const build = (...args: string[]) =>
    run('npx', ['vite', 'build', '--logLevel', 'warn', ...args], { cwd: root, env });
  await build('--outDir', outDir, '--emptyOutDir');
  await build(
    '--config',
    'e2e/board-lab/vite.config.ts',
    '--outDir',
    path.join(outDir, 'board-lab'),
  );
  project.provide('uiDir', outDir);
  return () => rm(outDir, { recursive: true, force: true });
}
