/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { defineConfig } from 'vite';

const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string;
};

// The page is served from Brindle's own URI scheme, so every asset reference stays relative ("./assets/").
// The default output is dist/ at the repository root; the CMake build passes --outDir for its own folder.
export default defineConfig({
  base: './',
  define: {
    __BRINDLE_VERSION__: JSON.stringify(version),
  },
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // One script chunk: a preload polyfill would only add code that never runs.
    modulePreload: { polyfill: false },
    // Keep every asset a file under assets/ so nothing turns into an inline data: script or style.
    assetsInlineLimit: 0,
    reportCompressedSize: false,
  },
  test: {
    environment: 'happy-dom',
    include: ['test/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['test/unit/setup.ts'],
  },
});
