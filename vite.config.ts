import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const root = fileURLToPath(new URL('.', import.meta.url));

// The built UI is embedded into the host executable and served from the app's own scheme
// (veltra-app://localhost/). The page's CSP forbids inline scripts, so nothing may be inlined.
export default defineConfig({
  root,
  base: '/',
  // React's automatic JSX runtime through esbuild; no framework plugin is needed.
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'build/ui',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      onwarn(warning, warn) {
        // Server-component markers in the router's modules mean nothing to a client-only app.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
});
