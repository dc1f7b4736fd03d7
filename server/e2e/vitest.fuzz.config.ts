import { defineConfig } from 'vitest/config';

// The hostile-client runs against a built server (normally the sanitizer build, named by
// VELTRA_DEVSERVER). Not part of ./test: each door runs for FUZZ_SECONDS.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.fuzz.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 3_600_000,
    hookTimeout: 60_000,
  },
});
