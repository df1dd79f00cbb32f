// One tidy worker, built by Vite as the module worker "tidy.worker-" plus a
// hash; it bundles its own Markdown parser.

export function startTidyWorker(): Worker {
  return new Worker(new URL('./tidy.worker.ts', import.meta.url), { type: 'module' });
}
