// The manuscript cleanup in the real program, on the test page's "tidy"
// fixture, through the journeys' harness:
//   - `tidyText` on a 5 MB chapter, curly quotes and chapter renumbering,
//     against the CommonMark parse of the same text alone, both timed inside
//     a worker: every cleanup parses the text once to find what it must not
//     touch, and the cleanup itself should add little to that;
//   - the same as the page waits for it: the tidy worker's answer (which
//     carries every edit back) against the parse alone, from the message to
//     the answer;
//   - the folder renumbering preview of 300 chapters (each read with
//     `tidy_read` and renumbered by the tidy worker, one after another)
//     against the same 300 reads alone, both called from the page.
// Each figure is the median of the samples.
//
//   node bench/typesetting.mjs BUILD_DIR [SAMPLES]
//
// BUILD_DIR must hold a `velloma` built with the test page
// (-DVELLOMA_AUTOMATION_PAGE=ON).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const build = resolve(process.argv[2] ?? 'build-bench');
const samples = Number(process.argv[3] ?? 7);
process.env.VELLOMA_BINARY = join(build, 'velloma');
const { Run, makeProfile, startDisplay } = await import('../tests/e2e/harness.mjs');

// The answer of a quote cleanup carries one object per changed quote
// (here over 100,000) back to the page, which costs about as much as the
// cleanup itself.
const goals = { cleanup: 1.5, waited: 2.5, folder: 3 };
const chapters = 300;

// About `bytes` bytes of UTF-8: Chinese paragraphs with dialogue in
// straight and curly quotes, chapter headings, now and then inline code and
// a fenced block whose quotes stay.
function chapter(bytes, first = 1) {
  const lines = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    let line = '天色将明，他收拾行囊出了门。"走吧，"她说，"山路还长。"远处传来几声鸡鸣，‘雾’沿着溪水慢慢散开。';
    if (i % 120 === 0) line = `## 第${['一', '二', '三', '十', '百'][i % 5]}章 远行 ${first + i / 120}`;
    else if (i % 37 === 0) line = '他写下 `"quoted"` 与 <https://example.cn/"a"> 两处。';
    else if (i % 211 === 0) line = '```\n"不改"\n```';
    lines.push(line, '');
    size += Buffer.byteLength(line) + 2;
  }
  return `${lines.join('\n')}\n`;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function ratio(title, measured, reference, goal) {
  const value = measured / reference;
  const figures = `${measured.toFixed(1)} ms / ${reference.toFixed(1)} ms`;
  console.log(`ratio ${title}: ${value.toFixed(3)} (${figures}; goal <= ${goal.toFixed(2)}, ${value <= goal ? 'met' : 'MISSED'})`);
}

async function measure(run, source, ...args) {
  const answer = await run.page(source, ...args);
  if (answer && typeof answer === 'object' && 'failed' in answer) throw new Error(answer.failed);
  return answer;
}

const display = await startDisplay();
const profile = makeProfile();
const folder = join(profile.managed, 'book');
mkdirSync(folder, { recursive: true });
const members = [];
for (let i = 0; i < chapters; i++) {
  const name = `${String(i + 1).padStart(3, '0')}.md`;
  writeFileSync(join(folder, name), chapter(12_000, i * 3 + 1));
  members.push({ root: 'managed', rel: `book/${name}` });
}
const big = chapter(5_000_000);

const run = await Run.start(profile, 'automation.html?fixture=tidy');
try {
  const ready = await measure(run, `
    for (let i = 0; i < 400 && !globalThis.__vellomaTidy; i++) await new Promise((r) => setTimeout(r, 25));
    return globalThis.__vellomaTidy ? true : document.querySelector('.tidy-bench')?.textContent;`);
  if (ready !== true) throw new Error(`the fixture is not ready: ${ready}`);
  // The text goes into the page once; each sample sends it to a worker.
  await measure(run, 'globalThis.__benchText = args[0]; return true;', big);

  const figures = { parse: [], curly: [], renumber: [], parseWaited: [], curlyWaited: [], folder: [], reads: [] };
  let edits = {};
  // One warm-up round, not counted.
  for (let i = 0; i <= samples; i++) {
    const round = await measure(run, `
      const t = globalThis.__vellomaTidy;
      const text = globalThis.__benchText;
      const waited = async (work) => {
        const start = performance.now();
        const answer = await work();
        return { ...answer, waited: performance.now() - start };
      };
      const parse = await waited(() => t.inWorker(text, 'parse'));
      const curly = await t.inWorker(text, 'curly');
      const renumber = await t.inWorker(text, 'renumber');
      const curlyWaited = await t.tidy(text, 'curly');
      return { parse, curly, renumber, curlyWaited };`);
    const folderRound = await measure(run, `
      const t = globalThis.__vellomaTidy;
      const reads = await t.reads(args[0]);
      const folder = await t.folder(args[0]);
      return { reads, folder };`, members);
    if (i === 0) {
      edits = { curly: round.curlyWaited.edits, renumber: round.renumber.edits, folder: folderRound.folder.edits };
      continue;
    }
    for (const name of ['parse', 'curly', 'renumber', 'curlyWaited']) figures[name].push(round[name].ms);
    figures.parseWaited.push(round.parse.waited);
    for (const name of ['folder', 'reads']) figures[name].push(folderRound[name].ms);
  }
  if (edits.curly === 0 || edits.renumber === 0 || edits.folder === 0) throw new Error(`no edits: ${JSON.stringify(edits)}`);
  console.log(`5 MB chapter: ${edits.curly} quote edits, ${edits.renumber} heading edits; ${chapters} chapters: ${edits.folder} heading edits`);
  const parse = median(figures.parse);
  ratio('tidyText curly quotes, 5 MB / parse alone, in a worker', median(figures.curly), parse, goals.cleanup);
  ratio('tidyText chapter renumbering, 5 MB / parse alone, in a worker', median(figures.renumber), parse, goals.cleanup);
  ratio('tidy worker curly quotes, 5 MB / parse alone, as the page waits', median(figures.curlyWaited), median(figures.parseWaited), goals.waited);
  ratio(`folder renumbering preview of ${chapters} chapters / their tidy_read alone`, median(figures.folder), median(figures.reads), goals.folder);
} finally {
  await run.stop();
  await profile.remove();
  display.stop();
}
