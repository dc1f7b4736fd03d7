// Builds the UI once for the browser tests. The browser edition is served by the development
// server itself, so its API and channel addresses are the page's own origin rather than the fixed
// loopback port.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { TestProject } from 'vitest/node';

import { viteBuild } from './vite-build';

declare module 'vitest' {
  export interface ProvidedContext {
    uiDir: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const outDir = await mkdtemp(path.join(tmpdir(), 'veltra-ui-e2e-'));
  const settings = { VITE_APP_API_URL: '/edu/graphql', VITE_APP_WS_URL: '/edu/ws' };
  await viteBuild(outDir, settings);
  await viteBuild(path.join(outDir, 'board-lab'), settings, 'board-lab');
  project.provide('uiDir', outDir);
  return () => rm(outDir, { recursive: true, force: true });
}
