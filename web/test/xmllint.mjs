// Runs the system's xmllint on a text: answers its complaints, empty when
// the text is well-formed XML. A missing xmllint throws (CI installs it).
import { spawnSync } from 'node:child_process';

export function xmllintErrors(text) {
  const run = spawnSync('xmllint', ['--noout', '-'], { input: text, encoding: 'utf8' });
  if (run.error) throw run.error;
  return run.status === 0 ? '' : run.stderr || `xmllint exited with ${run.status}`;
}
