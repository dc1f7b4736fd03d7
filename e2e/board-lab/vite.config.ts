import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The board test page, built beside the UI for the browser tests only; never part of the app.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/board-lab/',
  // React's automatic JSX runtime for the tool rail, as in the app.
  esbuild: { jsx: 'automatic' },
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // A fixed name, so that a page of the host tests can import the page's script directly.
    rollupOptions: { output: { entryFileNames: 'assets/lab.js' } },
  },
});
