// Production builds of the UI and of the board test page for the end-to-end tests.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const root = path.resolve(import.meta.dirname, '..');

/** Addresses baked into the build; without them the app's loopback development defaults. */
export interface BuildSettings {
  VITE_APP_API_URL?: string;
  VITE_APP_WS_URL?: string;
}

export async function viteBuild(
  outDir: string,
  settings: BuildSettings,
  config?: 'board-lab',
): Promise<void> {
  // The test runner's NODE_ENV would otherwise make this a development build.
  const env = { ...process.env, NODE_ENV: 'production', ...settings };
  const configArgs = config ? ['--config', `e2e/${config}/vite.config.ts`] : [];
  await run(
    'npx',
    ['vite', 'build', '--logLevel', 'warn', ...configArgs, '--outDir', outDir, '--emptyOutDir'],
    { cwd: root, env },
  );
}
