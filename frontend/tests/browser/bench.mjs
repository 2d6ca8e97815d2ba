// Prints the sizes of the built files (raw and Brotli) and the page's time to
// first render in chromium. Usage: node tests/browser/bench.mjs [runs]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { buildPage } from './build_page.mjs';
import { launchBrowser, startServer } from './harness.mjs';

const runs = Number(process.argv[2] ?? 15);
const outDir = mkdtempSync(join(tmpdir(), 'sablo-bench-'));
buildPage(outDir);

const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path);
    else files.push(path);
  }
};
walk(outDir);
console.log('file                                raw bytes   brotli bytes');
let rawTotal = 0;
let brTotal = 0;
for (const file of files.sort()) {
  const raw = readFileSync(file).length;
  const br = spawnSync('brotli', ['-c', file], { maxBuffer: 1 << 26 }).stdout.length;
  rawTotal += raw;
  brTotal += br;
  console.log(`/${relative(outDir, file)}`.padEnd(36) + String(raw).padStart(9) + String(br).padStart(15));
}
console.log('total'.padEnd(36) + String(rawTotal).padStart(9) + String(brTotal).padStart(15));

const { server, url } = await startServer(outDir);
const browser = await launchBrowser();
const samples = { firstRender: [], fcp: [], domContentLoaded: [] };
for (let i = 0; i < runs + 1; i++) {
  const page = await browser.newPage();
  await page.exposeFunction('__sabloHost', async (cmd) => [true, JSON.stringify(cmd === 'list_usb_devices' ? [] : cmd === 'is_connected' ? false : null)]);
  await page.evaluateOnNewDocument(() => {
    const replies = [];
    const sablo = {
      invoke: (id, cmd, args) => window.__sabloHost(cmd, args).then(([ok, p]) => replies.forEach((fn) => fn(id, ok, p))),
      reply: { connect: (fn) => replies.push(fn) },
      event: { connect: () => undefined },
    };
    window.QWebChannel = function (t, ready) {
      setTimeout(() => ready({ objects: { sablo } }), 0);
    };
    window.qt = { webChannelTransport: {} };
    new MutationObserver((_, obs) => {
      const root = document.getElementById('root');
      if (root && root.firstChild) {
        window.__firstRender = performance.now();
        obs.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('.connect-scene');
  await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  const m = await page.evaluate(() => ({
    firstRender: window.__firstRender,
    fcp: performance.getEntriesByName('first-contentful-paint')[0].startTime,
    domContentLoaded: performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
  }));
  // the first load warms chromium's caches of the process, not the page's; leave it out
  if (i > 0) for (const k of Object.keys(samples)) samples[k].push(m[k]);
  await page.close();
}
await browser.close();
server.close();
rmSync(outDir, { recursive: true, force: true });

const stat = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms  min ${s[0].toFixed(1)}  max ${s[s.length - 1].toFixed(1)}`;
};
console.log(`\nchromium, ${runs} loads from a local server, fake bridge, 1024x720:`);
console.log(`  DOMContentLoaded end   ${stat(samples.domContentLoaded)}`);
console.log(`  first render into root ${stat(samples.firstRender)}`);
console.log(`  first contentful paint ${stat(samples.fcp)}`);
