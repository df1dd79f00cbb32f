/// <reference types="vitest/config" />
// The page's build: every file but the document and the page icon lies under
// /assets/ with a content hash; the component library and the Markdown parser
// get chunks of their own ("interface-", "parsers-") that the document
// preloads, and module workers are built as ES modules. The parser chunk
// holds the parsers and language packages the Markdown support pulls in for
// HTML inside Markdown (HTML, CSS and JavaScript).
//
// The mode "automation" builds the test page (automation.html) alone into
// a folder that already holds the page, so the page's own files stay as in
// a release build; only test builds do this, and the program serves the
// test page only when it runs for automation. Inputs are named from the
// page folder, where the build runs.
//
// Tests: pure logic in Node (`*.test.ts`), components in jsdom (`*.test.tsx`).
import { defineConfig } from 'vite';

const named = 'assets/[name]-[hash].js';

function chunkOf(id: string): string | undefined {
  if (!id.includes('node_modules')) return undefined;
  if (/node_modules\/(react|react-dom|scheduler)\//.test(id)) return 'interface';
  if (/node_modules\/(@lezer|@codemirror\/lang-(markdown|html|css|javascript))\//.test(id)) return 'parsers';
  return undefined;
}

export default defineConfig(({ mode }) => {
  const automation = mode === 'automation';
  return {
    base: '/',
    build: {
      target: 'safari16',
      assetsDir: 'assets',
      modulePreload: { polyfill: false },
      ...(automation ? { emptyOutDir: false } : {}),
      rollupOptions: {
        input: automation ? { automation: 'automation.html' } : { index: 'index.html' },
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
      // Tests that depend on time fake the clock; the wall-clock limit only
      // catches a test that hangs, and a busy machine runs the DOM tests
      // many times slower than an idle one.
      testTimeout: 30_000,
      projects: [
        { extends: true, test: { name: 'node', include: ['test/**/*.test.ts'], environment: 'node' } },
        {
          extends: true,
          // A component test drives a real editor through many updates: on
          // a loaded machine that takes longer than the default 5 s, and a
          // test that times out keeps running into the next one's clock.
          test: {
            name: 'dom',
            include: ['test/**/*.test.tsx'],
            environment: 'jsdom',
            setupFiles: ['test/domSetup.ts'],
            testTimeout: 30_000,
          },
        },
      ],
    },
  };
});
