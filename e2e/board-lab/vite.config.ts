import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The board test page, built beside the UI for the browser tests only; never part of the app.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/board-lab/',
  build: { target: 'es2022', assetsInlineLimit: 0, modulePreload: { polyfill: false } },
});
