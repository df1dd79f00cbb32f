import { Run } from './harness.mjs';

// Scripts the journeys run in the page, and what they read from a run.

// Waits in the page until `condition` (a page expression) holds, then
// answers `value` (another); a time-out fails with the condition.
export const until = (condition, value = 'true', ms = 15_000) => `
  const end = performance.now() + ${ms};
  while (!(${condition})) {
    if (performance.now() > end) throw new Error('timed out waiting for ' + ${JSON.stringify(condition)});
    await new Promise((r) => setTimeout(r, 20));
  }
  return ${value};`;

// Runs a page script; its failure fails the journey with the page's text.
export async function check(run, source, ...args) {
  const answer = await run.page(source, ...args);
  if (answer && typeof answer === 'object' && 'failed' in answer) throw new Error(answer.failed);
  return answer;
}

export const click = (selector) => `
  const element = document.querySelector(${JSON.stringify(selector)});
  if (!element) throw new Error('nothing matches ' + ${JSON.stringify(selector)});
  element.click();
  return true;`;

// The command log's lines ("call NAME MS", "done NAME MS ok|error"), split.
export const commands = (run) =>
  run.stderr().split('\n').filter((line) => /^(call|done) /.test(line)).map((line) => line.split(' '));

// The workbench once its tree is shown and the welcome letter is open.
export async function started(profile) {
  const run = await Run.start(profile);
  await check(run, until("document.querySelector('.tree-row[data-tree-rel]:not([data-tree-rel=\"\"])') && " +
    "document.querySelector('.cm-content')"));
  return run;
}

// Opens a manuscript by its tree row and puts the caret at its end.
export async function openManuscript(run, rel) {
  await check(run, click(`.tree-row[data-tree-rel="${rel}"]`));
  const row = `.tree-row.selected[data-tree-rel="${rel}"]`;
  await check(run, until(`document.querySelector('.cm-content') && document.querySelector(${JSON.stringify(row)})`));
  await check(run, "document.querySelector('.cm-content').focus(); return true;");
  await run.actions([{ type: 'key', id: 'keyboard', actions: [
    { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE010' },
    { type: 'keyUp', value: '\uE010' }, { type: 'keyUp', value: '\uE009' }] }]);
}
