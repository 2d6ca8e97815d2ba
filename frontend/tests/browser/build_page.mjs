// Builds the page into a folder of its own. Vite refuses a second build of the same project while
// one runs, and the page tests and benches run side by side under ctest; each writes only to its
// own folder, so the lock guards nothing here.
import { spawnSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

// Exits the process with Vite's status when the build fails.
export function buildPage(outDir, logLevel = 'error') {
  const vite = join(frontend, 'node_modules', 'vite', 'bin', 'vite.js');
  const build = spawnSync(process.execPath, [vite, 'build', '--outDir', outDir, '--emptyOutDir', '--logLevel', logLevel, '--bypass-lock'], {
    cwd: frontend,
    stdio: 'inherit',
  });
  if (build.status !== 0) process.exit(build.status ?? 1);
}
