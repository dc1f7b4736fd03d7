import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}', 'packages/*/src/**/*.test.{ts,tsx}'],
    exclude: ['e2e/**', 'host/e2e/**', 'node_modules/**', 'build/**'],
  },
});
