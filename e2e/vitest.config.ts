import { defineConfig } from 'vitest/config';

// End-to-end tests of the UI in Debian's Chromium against the real development server. The global
// set-up builds the UI once, pointed at the server it is served from.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.e2e.test.ts'],
    environment: 'node',
    globalSetup: ['./build-ui.ts'],
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 180_000,
  },
});
