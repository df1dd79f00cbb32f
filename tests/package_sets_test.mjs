// The sets of `scripts/setup` against what the editor really needs. The
// editor's own build is configured in a scratch folder with CMake's trace;
// what it requires (pkg-config modules, CMake packages, programs, the files
// it compiles in) and what the program needs at run time (the fonts and the
// system configuration that fonts/fonts.conf names) are mapped to the Debian
// packages that own them. Then:
//   - each package is named in one set only;
//   - every package of the editor's set is needed by the editor: it, or a
//     package it depends on (two steps down, for build-essential's compilers),
//     owns one of those files;
//   - every library, source and font the editor needs comes from its set.
//
//   node tests/package_sets_test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, isAbsolute, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const source = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const text = (program, args, options = {}) => execFileSync(program, args, { encoding: 'utf8', ...options });
const lines = (output) => output.split('\n').filter((line) => line.trim() !== '');
const list = (set) => lines(text(join(source, 'scripts/setup'), ['--list', set]));

const run = list('run');
const test = list('test');
const bench = list('bench');
const failures = [];

// Named once: the larger sets repeat the smaller ones and add their own.
for (const [name, packages] of Object.entries({ run, test, bench })) {
  const twice = packages.filter((p, i) => packages.indexOf(p) !== i);
  if (twice.length > 0) failures.push(`the ${name} set names ${twice.join(', ')} more than once`);
}
assert.deepEqual(test.slice(0, run.length), run, "the tests' set starts with the editor's");
assert.deepEqual(bench.slice(0, test.length), test, "the benchmarks' set starts with the tests'");

// --- What the editor's build requires, from its configure step's trace.
const scratch = mkdtempSync(join(tmpdir(), 'velloma-package-sets-'));
const programs = new Set();   // files of programs the build runs
const materials = new Set();  // libraries, sources and data the editor is made of or reads
try {
  const build = join(scratch, 'build');
  const trace = join(scratch, 'trace.json');
  const configured = spawnSync('cmake', ['-S', source, '-B', build, '-G', 'Ninja', '-DVELLOMA_TESTS=OFF',
    '-DVELLOMA_BENCH=OFF', '--trace-expand', '--trace-format=json-v1', `--trace-redirect=${trace}`], { encoding: 'utf8' });
  assert.equal(configured.status, 0, `the editor's build does not configure:\n${configured.stderr}`);
  const cache = new Map();
  for (const line of lines(readFileSync(join(build, 'CMakeCache.txt'), 'utf8'))) {
    const entry = line.match(/^([A-Za-z_0-9]+)(?::[A-Z]+)?=(.*)$/);
    if (entry) cache.set(entry[1], entry[2]);
  }
  const required = (args) => args.includes('REQUIRED');
  const ours = (file) => file.startsWith(source) || file.startsWith(scratch);
  for (const line of lines(readFileSync(trace, 'utf8')).slice(1)) {
    const { cmd, args, file } = JSON.parse(line);
    if (!file.startsWith(source)) continue;
    const words = args.flatMap((a) => a.split(';'));
    if (cmd === 'pkg_check_modules' && required(words)) {
      for (const module of words.slice(1).filter((w) => !/^[A-Z_]+$/.test(w))) {
        materials.add(text('pkg-config', ['--path', module]).trim());
      }
    } else if (cmd === 'find_package' && required(words)) {
      const dir = cache.get(`${words[0]}_DIR`);
      if (dir) materials.add(join(dir, `${words[0]}Config.cmake`));
    } else if (cmd === 'find_program' && required(words)) {
      programs.add(cache.get(words[0]));
    } else if (['add_library', 'add_executable', 'target_sources', 'target_include_directories'].includes(cmd)) {
      for (const w of words) if (isAbsolute(w) && !ours(w) && existsSync(w)) materials.add(w);
    }
  }
  for (const tool of ['CMAKE_C_COMPILER', 'CMAKE_CXX_COMPILER', 'CMAKE_MAKE_PROGRAM', 'CMAKE_COMMAND', 'PKG_CONFIG_EXECUTABLE']) {
    programs.add(cache.get(tool));
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
// A script's interpreter is needed with it (npm runs on node).
for (const program of [...programs]) {
  const interpreter = readFileSync(program, 'latin1').slice(0, 200).match(/^#!\s*\/usr\/bin\/env\s+(\S+)/);
  if (interpreter) programs.add(text('sh', ['-c', `command -v ${interpreter[1]}`]).trim());
}

// --- What the program reads at run time: the configuration fonts.conf
// includes, and the faces it assigns.
const fontsConf = readFileSync(join(source, 'fonts/fonts.conf'), 'utf8');
for (const [, included] of fontsConf.matchAll(/<include[^>]*>([^<]+)<\/include>/g)) materials.add(included.trim());
const families = new Set([...fontsConf.matchAll(/<edit name="family"[^>]*>\s*<string>([^<]+)<\/string>/g)].map((m) => m[1]));
for (const family of families) {
  materials.add(text('fc-match', ['--format=%{file}', family], { env: { ...process.env, FONTCONFIG_FILE: join(source, 'fonts/fonts.conf') } }));
}

// Characters the CJK face lacks are drawn into PDFs from the installed
// faces fontconfig picks for them: an emoji and a mathematical letter.
for (const charset of ['1f30a', '1d538']) {
  materials.add(text('fc-match', ['--format=%{file}', `:charset=${charset}`], { env: { ...process.env, FONTCONFIG_FILE: join(source, 'fonts/fonts.conf') } }));
}

// --- The packages that own those files.
function owners(files) {
  const owned = new Map();
  for (const file of files) {
    const found = spawnSync('dpkg', ['-S', file], { encoding: 'utf8' });
    const real = statSync(file).isFile() ? realpathSync(file) : file;
    const again = found.status === 0 || real === file ? found : spawnSync('dpkg', ['-S', real], { encoding: 'utf8' });
    const line = lines(again.stdout).find((l) => !l.startsWith('diversion'));
    if (line === undefined) {
      failures.push(`no Debian package owns ${file}`);
      continue;
    }
    for (const p of line.slice(0, line.lastIndexOf(': ')).split(', ')) owned.set(p.replace(/:.*$/, ''), file);
  }
  return owned;
}
const programOwners = owners([...programs].map((p) => realpathSync(p)));
const materialOwners = owners(materials);

// Installed packages' dependencies, alternatives included.
const depends = new Map();
for (const line of lines(text('dpkg-query', ['-W', '-f=${Package}\t${Pre-Depends}, ${Depends}\n']))) {
  const [name, list] = line.split('\t');
  depends.set(name, list.split(/[,|]/).map((d) => d.trim().split(/[\s:]/)[0]).filter(Boolean));
}
function near(name) {
  const found = new Set([name]);
  for (let step = 0; step < 2; step++) for (const p of [...found]) for (const d of depends.get(p) ?? []) found.add(d);
  return found;
}

for (const p of run) {
  const reached = near(p);
  const needs = [...programOwners, ...materialOwners].filter(([owner]) => reached.has(owner)).map(([, file]) => file);
  if (needs.length === 0) {
    failures.push(`the editor's set holds ${p}, which neither the editor's build nor the program uses: ` +
      `name it in the tests' or the benchmarks' set`);
  }
}
const fromRun = new Set(run.flatMap((p) => [...near(p)]));
for (const [owner, file] of materialOwners) {
  if (!fromRun.has(owner)) failures.push(`the editor needs ${file}, but ${owner} is not in the editor's set`);
}

if (failures.length > 0) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`${run.length} packages of the editor's set, each needed by its build or at run time`);
