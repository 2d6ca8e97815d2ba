// Start-up to first paint and memory of the application against the floor: the smallest Qt
// WebEngine window, built in the same run. Prints figures; asserts nothing.
//
//   SABLO_APP=… SABLO_FLOOR=… SABLO_FRONTEND_DIR=… node startup.mjs [runs]
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch, puppeteer, startDesktop, until } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 5);
const settleMs = 3000;
const floorPath = process.env.SABLO_FLOOR;
if (!floorPath) throw new Error('SABLO_FLOOR must name the floor executable');

function descendants(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // the command name may hold spaces and parentheses: the fields start after the last ')'
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const all = [root];
  for (let i = 0; i < all.length; ++i) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// Proportional set size of the process and everything it started, in MiB.
function pssMiB(root) {
  let kib = 0;
  for (const pid of descendants(root)) {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (match) kib += Number(match[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

async function measure(desktop, executable) {
  const started = Date.now();
  const app = await launch(desktop, { executable, env: { SABLO_LOG: 'warn' } });
  try {
    const browserURL = `http://127.0.0.1:${app.port}`;
    await until('DevTools', async () => (await fetch(`${browserURL}/json/version`).catch(() => null))?.ok, { every: 20 });
    const browser = await puppeteer().connect({ browserURL, defaultViewport: null });
    const page = await until('a page', async () => (await browser.pages())[0], { every: 20 });
    const paint = await until(
      'the first contentful paint',
      () =>
        page
          .evaluate(() => {
            const entry = performance.getEntriesByName('first-contentful-paint')[0];
            return entry ? performance.timeOrigin + entry.startTime : 0;
          })
          .catch(() => 0),
      { every: 20 },
    );
    await browser.disconnect();
    await sleep(settleMs);
    return { firstPaintMs: paint - started, pssMiB: pssMiB(app.pid) };
  } finally {
    app.kill();
    await app.exited;
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const desktop = await startDesktop();
try {
  const results = { floor: [], app: [] };
  for (let i = 0; i < runs; ++i) {
    results.floor.push(await measure(desktop, floorPath));
    results.app.push(await measure(desktop, process.env.SABLO_APP));
  }
  const line = (name, list) =>
    `${name.padEnd(6)} first paint ${median(list.map((r) => r.firstPaintMs)).toFixed(0).padStart(5)} ms` +
    `   PSS ${median(list.map((r) => r.pssMiB)).toFixed(1).padStart(6)} MiB` +
    `   (runs: ${list.map((r) => `${r.firstPaintMs.toFixed(0)} ms/${r.pssMiB.toFixed(0)} MiB`).join(', ')})`;
  console.log(`start-up to first contentful paint, and PSS of all processes ${settleMs / 1000} s later; median of ${runs}`);
  console.log(line('floor', results.floor));
  console.log(line('sablo', results.app));
  const ratio = (key) => median(results.app.map((r) => r[key])) / median(results.floor.map((r) => r[key]));
  console.log(`ratio  first paint ×${ratio('firstPaintMs').toFixed(2)}   PSS ×${ratio('pssMiB').toFixed(2)}`);
} finally {
  desktop.stop();
}
