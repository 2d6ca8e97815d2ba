// Builds the page into its own folder, then runs the browser tests against it.
// Usage: node tests/browser/run.mjs [out-dir]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '..', '..');
const given = process.argv[2];
const outDir = given ? resolve(given) : mkdtempSync(join(tmpdir(), 'sablo-dist-'));

const vite = join(frontend, 'node_modules', 'vite', 'bin', 'vite.js');
// Vite refuses a second build of the same project while one runs; this one writes only to its own folder
const build = spawnSync(process.execPath, [vite, 'build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'warn', '--bypass-lock'], {
  cwd: frontend,
  stdio: 'inherit',
});
if (build.status !== 0) process.exit(build.status ?? 1);

const tests = readdirSync(here)
  .filter((f) => f.endsWith('.test.mjs'))
  .sort()
  .map((f) => join(here, f));
const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...tests], {
  cwd: frontend,
  stdio: 'inherit',
  env: { ...process.env, SABLO_FRONTEND_DIST: outDir },
});
if (!given) rmSync(outDir, { recursive: true, force: true });
process.exit(run.status ?? 1);
