// The collection pages in the real program, on a root with 5,000 trash
// entries and 2,000 tagged manuscripts: the time from opening the Trash or
// the Tags page until its rows are drawn (the page's rows are not
// windowed), against the same `materials` call made alone from the page.
// The ratio is what the page adds to the call; the draw time (from the
// reply's arrival, as the page decodes it, to the frame after the
// rows appear) is printed beside it.
//
//   node bench/collections.mjs BUILD_DIR [ROUNDS]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const rounds = Number(process.argv[3] ?? 5);
process.env.VELLOMA_BINARY = resolve(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

const trashCount = 5000;
const taggedCount = 2000;

function fillRoot(root) {
  const bin = join(root, '.novel', 'trash');
  mkdirSync(bin, { recursive: true });
  mkdirSync(join(root, 'tagged'), { recursive: true });
  const trash = {};
  for (let i = 0; i < trashCount; i++) {
    const key = `entry ${String(i).padStart(5, '0')}.md`;
    writeFileSync(join(bin, key), `# ${key}\n`);
    trash[key] = `old/${key}`;
  }
  const tags = {};
  for (let i = 0; i < taggedCount; i++) {
    const rel = `tagged/${String(i).padStart(5, '0')}.md`;
    writeFileSync(join(root, rel), `# ${i}\n`);
    tags[rel] = [`tag ${i % 40}`, `group ${i % 7}`];
  }
  writeFileSync(join(root, '.novel', 'manifest.json'), JSON.stringify({ version: 1, trash, notes: [], tags }));
}

// The call alone, timed in the page.
const callAlone = `
  const start = performance.now();
  await globalThis.__velloma.invoke('materials', { root: 'managed' });
  return performance.now() - start;`;

// Opens the collection from the sidebar and waits for `rows` rows and the
// frame after them; then goes back to the manuscript.
const openPage = `
  const [label, selector, rows] = args;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  // The moment the page has the reply decoded: the command road's fetch,
  // watched for this one command.
  if (!globalThis.__watchedFetch) {
    const original = globalThis.fetch;
    globalThis.__watchedFetch = true;
    globalThis.fetch = async (...call) => {
      const response = await original(...call);
      if (String(call[0]).endsWith('/ipc/materials')) {
        const decode = response.json.bind(response);
        response.json = async () => {
          const value = await decode();
          globalThis.__materialsAt = performance.now();
          return value;
        };
      }
      return response;
    };
  }
  const start = performance.now();
  document.querySelector('.places button[aria-label="' + label + '"]').click();
  while (document.querySelectorAll(selector).length < rows) {
    if (performance.now() - start > 60000) throw new Error('the rows did not appear');
    await frame();
  }
  await frame();
  const drawn = performance.now();
  document.querySelector('.collection-back').click();
  return { total: drawn - start, draw: drawn - globalThis.__materialsAt };`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const display = await startDisplay();
const profile = makeProfile();
fillRoot(profile.managed);
const pages = [
  { name: 'trash', label: '废纸篓', selector: '.collection-page [data-trash-key]', rows: trashCount },
  { name: 'tags', label: '标签', selector: '.collection-page .entry-name', rows: taggedCount },
];
const samples = { alone: [], trash: [], tags: [] };
try {
  const run = await Run.start(profile);
  try {
    await run.page(`
      for (let i = 0; i < 1000 && !document.querySelector('[data-tree-rel]'); i++) await new Promise((r) => setTimeout(r, 20));
      return true;`);
    for (let round = 0; round < rounds; round++) {
      const alone = await run.page(callAlone);
      samples.alone.push(alone);
      const line = [`round ${round + 1}: materials alone ${alone.toFixed(1)} ms`];
      for (const page of pages) {
        const result = await run.page(openPage, page.label, page.selector, page.rows);
        if (result.failed) throw new Error(result.failed);
        samples[page.name].push(result);
        line.push(`${page.name} page ${result.total.toFixed(1)} ms (drawn ${result.draw.toFixed(1)} ms after the reply)`);
      }
      console.log(line.join(', '));
    }
  } finally {
    await run.stop();
  }
} finally {
  await profile.remove();
  display.stop();
}
const alone = median(samples.alone);
for (const page of pages) {
  const total = median(samples[page.name].map((s) => s.total));
  const draw = median(samples[page.name].map((s) => s.draw));
  console.log(`ratio ${page.name} page / materials alone (${page.rows} rows): ${(total / alone).toFixed(2)} (${total.toFixed(1)} ms / ${alone.toFixed(1)} ms; draw ${draw.toFixed(1)} ms after the reply; no goal set)`);
}
