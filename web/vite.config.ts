/// <reference types="vitest/config" />
// The page's build: every file but the document and the page icon lies under
// /assets/ with a content hash; the component library and the Markdown parser
// get chunks of their own ("interface-", "parsers-") that the document
// preloads, and module workers are built as ES modules. The parser chunk
// holds the parsers and language packages the Markdown support pulls in for
// HTML inside Markdown (HTML, CSS and JavaScript).
import { defineConfig } from 'vite';

const named = 'assets/[name]-[hash].js';

function chunkOf(id: string): string | undefined {
  if (!id.includes('node_modules')) return undefined;
  if (/node_modules\/(react|react-dom|scheduler)\//.test(id)) return 'interface';
  if (/node_modules\/(@lezer|@codemirror\/lang-(markdown|html|css|javascript))\//.test(id)) return 'parsers';
  return undefined;
}

export default defineConfig({
  base: '/',
  build: {
    target: 'safari16',
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: named,
        chunkFileNames: named,
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks: chunkOf,
      },
    },
  },
  worker: {
    format: 'es',
    rollupOptions: { output: { entryFileNames: named, chunkFileNames: named } },
  },
  test: {
    include: ['test/**/*.test.ts'],
    environment: 'node',
  },
});
