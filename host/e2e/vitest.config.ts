import { defineConfig } from 'vitest/config';

// End-to-end tests of the host window; run.sh starts them inside an X server with a window
// manager, a D-Bus session and a keyring. They share one display, so they run one at a time.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.e2e.test.ts'],
    environment: 'node',
    globalSetup: ['./build-lab.ts'],
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 30_000,
  },
});
