import { defineConfig } from 'vitest/config';

// Benchmarks: run by hand (`npx vitest run --config bench/vitest.config.ts`), never by ./test.
// Each prints its figures; none asserts a time.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.bench.ts'],
    environment: 'node',
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
});
