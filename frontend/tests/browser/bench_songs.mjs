// Songs view with 3,000 songs from a fake bridge in chromium: the time from
// list_songs' answer to the first rows on screen, the frame times while the
// list is scrolled from top to bottom, and the size of the main script.
// Usage: node tests/browser/bench_songs.mjs [loads]
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { FAKE_LIBRARY } from './fake_library.mjs';
import { buildPage } from './build_page.mjs';
import { launchBrowser, startServer } from './harness.mjs';

const loads = Number(process.argv[2] ?? 10);
const SONGS = 3000;
const STEP_PX = 120;

const outDir = mkdtempSync(join(tmpdir(), 'sablo-bench-songs-'));
buildPage(outDir);

// the entry script is the one index.html loads
const html = readFileSync(join(outDir, 'index.html'), 'utf8');
const entry = /<script[^>]+src="\/?([^"]+\.js)"/.exec(html)[1];
const main = readFileSync(join(outDir, entry));
const brotli = brotliCompressSync(main, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
const scripts = readdirSync(join(outDir, 'assets')).filter((f) => f.endsWith('.js'));

// Runs in the page before its script: answers every call in the page itself, so no round trip
// to the test process lies between the answer and the rows.
const PAGE_FAKE = () => {
  const answer = window.__sabloFakeAnswer;
  const replies = [];
  const sablo = {
    invoke(id, cmd, argsJson) {
      const args = JSON.parse(argsJson);
      const payload = JSON.stringify(answer(cmd, args));
      setTimeout(() => {
        if (cmd === 'list_songs' && args.memUnit === 0) window.__answered = performance.now();
        if (cmd === 'list_songs' && args.memUnit === 1) window.__answeredLast = performance.now();
        for (const fn of replies) fn(id, true, payload);
      }, 0);
    },
    reply: { connect: (fn) => replies.push(fn) },
    event: { connect: () => undefined },
  };
  window.QWebChannel = function (t, ready) {
    setTimeout(() => ready({ objects: { sablo } }), 0);
  };
  window.qt = { webChannelTransport: {} };
  new MutationObserver((_, obs) => {
    if (window.__answered && document.querySelector('.song-table tbody tr:not(.spacer-row)')) {
      window.__inDom = performance.now();
      // the rows are drawn by the next frame, after its animation callbacks
      requestAnimationFrame(() => (window.__painted = performance.now()));
      obs.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
};

const { server, url } = await startServer(outDir);
const browser = await launchBrowser();
const firstRows = { inDom: [], painted: [], afterLast: [] };
let frames = [];
let rendered = [];
let busyPerFrame = 0;
for (let i = 0; i < loads + 1; i++) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(FAKE_LIBRARY, SONGS);
  await page.evaluateOnNewDocument(PAGE_FAKE);
  await page.goto(url + '#/songs', { waitUntil: 'load' });
  await page.waitForFunction(() => window.__painted !== undefined, { timeout: 30000 });
  const m = await page.evaluate(() => ({
    inDom: window.__inDom - window.__answered,
    painted: window.__painted - window.__answered,
    afterLast: window.__inDom - window.__answeredLast,
  }));
  // the first load warms chromium's caches of the process, not the page's; leave it out
  if (i > 0) for (const k of Object.keys(firstRows)) firstRows[k].push(m[k]);
  if (i === loads) {
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((x) => x.name === 'TaskDuration').value;
    const busyBefore = await busy();
    const pass = await page.evaluate(
      (step) =>
        new Promise((done) => {
          const el = document.querySelector('.song-table-wrap');
          const times = [];
          const counts = [];
          let last = null;
          const tick = (t) => {
            if (last !== null) times.push(t - last);
            last = t;
            counts.push(el.querySelectorAll('tbody tr:not(.spacer-row)').length);
            if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) return done({ times, counts, top: el.scrollTop });
            el.scrollTop += step;
            requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        }),
      STEP_PX,
    );
    frames = pass.times;
    rendered = pass.counts;
    busyPerFrame = ((await busy()) - busyBefore) / pass.times.length;
  }
  await page.close();
}
await browser.close();
server.close();
rmSync(outDir, { recursive: true, force: true });

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const pct = (xs, p) => sorted(xs)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
const fmt = (x) => x.toFixed(1);
console.log(`main script /${entry}: ${main.length} bytes raw, ${brotli} bytes Brotli (quality 11); ${scripts.length} scripts in assets`);
console.log(`\nchromium, ${SONGS} songs, fake bridge in the page, 1024x720, ${loads} loads:`);
console.log(`  list_songs answer -> rows in the DOM      median ${fmt(pct(firstRows.inDom, 50))} ms  max ${fmt(Math.max(...firstRows.inDom))}`);
console.log(`  list_songs answer -> frame drawing them   median ${fmt(pct(firstRows.painted, 50))} ms  max ${fmt(Math.max(...firstRows.painted))}`);
console.log(`  (of which after unit 1's empty answer)   median ${fmt(pct(firstRows.afterLast, 50))} ms  max ${fmt(Math.max(...firstRows.afterLast))}`);
console.log(`\nscroll top to bottom, ${STEP_PX} px per frame, ${frames.length} frames:`);
console.log(`  frame time p50 ${fmt(pct(frames, 50))} ms  p95 ${fmt(pct(frames, 95))} ms  max ${fmt(Math.max(...frames))} ms`);
console.log(`  main-thread task time per frame (wall clock, all tasks): ${fmt(busyPerFrame * 1000)} ms`);
console.log(`  rows in the table per frame: ${Math.min(...rendered)} to ${Math.max(...rendered)}`);
