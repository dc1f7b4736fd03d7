import { defineConfig } from 'vitest/config';

// End-to-end tests of the development server: each test file starts the built executable on a
// free port with a throwaway data folder. One file at a time: the chaos test loads the machine
// enough to push other files' answers past their deadlines on two cores.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.e2e.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
