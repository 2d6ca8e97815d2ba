// Builds the page into its own folder, then runs the browser tests against it.
// Usage: node tests/browser/run.mjs [out-dir]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage } from './build_page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '..', '..');
const given = process.argv[2];
const outDir = given ? resolve(given) : mkdtempSync(join(tmpdir(), 'sablo-dist-'));

buildPage(outDir, 'warn');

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
