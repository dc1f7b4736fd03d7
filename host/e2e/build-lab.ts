// Builds the board test page once for the host tests. The host serves it from the test server's
// origin, so it reaches the development server at the app's loopback default address.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { TestProject } from 'vitest/node';

import { viteBuild } from '../../e2e/vite-build';

declare module 'vitest' {
  export interface ProvidedContext {
    labDir: string;
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const outDir = await mkdtemp(path.join(tmpdir(), 'veltra-lab-host-'));
  await viteBuild(outDir, {}, 'board-lab');
  project.provide('labDir', outDir);
  return () => rm(outDir, { recursive: true, force: true });
}
