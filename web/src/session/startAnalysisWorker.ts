// One analysis worker for one open manuscript, built by Vite as the module
// worker "analysis.worker-" plus a hash.

export function startAnalysisWorker(): Worker {
  return new Worker(new URL('./analysis.worker.ts', import.meta.url), { type: 'module' });
}
