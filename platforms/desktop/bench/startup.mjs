// Start-up to first paint and memory of the application against the floor: the smallest Qt
// WebEngine window, built in the same run and drawn by the same Qt Quick renderer as the
// application; then the CPU the application uses while nobody touches it: on the connect scene
// (its animation running), on the songs view holding 3,000 songs, and minimised there and on the
// connect scene, each with the DevTools client gone as it is for the floor. Prints figures with the
// load average beside them; asserts nothing.
//
//   SABLO_APP=… SABLO_FLOOR=… SABLO_FRONTEND_DIR=… node startup.mjs [runs] [idle seconds]
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { FAKE_LIBRARY } from '../../../frontend/tests/browser/fake_library.mjs';
import { attach, element, launch, puppeteer, startDesktop, until } from '../tests/e2e/harness.mjs';
import { descendants, loadAverage, memoryMiB } from './proc.mjs';

const runs = Number(process.argv[2] ?? 5);
const idleSeconds = Number(process.argv[3] ?? 20);
const settleMs = 3000;
const clockTicks = 100;
const floorPath = process.env.SABLO_FLOOR;
if (!floorPath) throw new Error('SABLO_FLOOR must name the floor executable');

// Without a GPU render node the application draws its window with Qt Quick's software renderer
// and leaves Qt's OpenGL integration out; the floor is given the same, so the comparison holds the
// way of drawing equal.
const hasRenderNode = () => {
  try {
    return fs.readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
};
const sceneEnv =
  process.env.QT_QUICK_BACKEND || hasRenderNode()
    ? {}
    : { QT_QUICK_BACKEND: 'software', ...(process.env.QT_XCB_GL_INTEGRATION ? {} : { QT_XCB_GL_INTEGRATION: 'none' }) };

// Proportional set size of the process and of everything it started, in MiB; and the private
// part alone, which other programs mapping the same libraries (another web engine) do not shift.
function pssMiB(root) {
  const mib = { main: 0, helpers: 0, private: 0 };
  for (const pid of descendants(root)) {
    const memory = memoryMiB(pid);
    if (!memory) continue;
    mib[pid === root ? 'main' : 'helpers'] += memory.pss;
    mib.private += memory.private;
  }
  return { total: mib.main + mib.helpers, ...mib };
}

// User and system time of the process and everything it started, in seconds.
function cpuSeconds(root) {
  let ticks = 0;
  for (const pid of descendants(root)) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks / clockTicks;
}

// Cores used over the idle span, with the one-minute load average at its end.
async function idleCores(pid) {
  const before = cpuSeconds(pid);
  const started = performance.now();
  await sleep(idleSeconds * 1000);
  const cores = (cpuSeconds(pid) - before) / ((performance.now() - started) / 1000);
  return { cores, load: loadAverage() };
}

// Runs in the page before its script: the page's channel answers the back-end commands itself
// from the fake library and passes the window's own calls on to the shell.
const FAKE_CHANNEL = () => {
  const answer = window.__sabloFakeAnswer;
  const wrap = (Original) =>
    function (transport, ready) {
      return new Original(transport, (channel) => {
        const real = channel.objects.sablo;
        const replies = [];
        real.reply.connect((id, ok, payload) => replies.forEach((fn) => fn(id, ok, payload)));
        const sablo = {
          invoke(id, cmd, argsJson) {
            if (cmd.startsWith('plugin:')) return real.invoke(id, cmd, argsJson);
            const payload = JSON.stringify(answer(cmd, JSON.parse(argsJson)));
            setTimeout(() => replies.forEach((fn) => fn(id, true, payload)), 0);
          },
          reply: { connect: (fn) => replies.push(fn) },
          event: real.event,
        };
        ready({ objects: { ...channel.objects, sablo } });
      });
    };
  // the shell's channel script may have run already, or may come later
  if (typeof window.QWebChannel === 'function') {
    window.QWebChannel = wrap(window.QWebChannel);
  } else {
    let wrapped;
    Object.defineProperty(window, 'QWebChannel', { configurable: true, get: () => wrapped, set: (v) => (wrapped = wrap(v)) });
  }
};

// The DevTools client is gone while the span runs, as it is for the floor: its own traffic is not
// the application's cost.
async function appIdle(desktop) {
  const app = await launch(desktop, { env: { SABLO_LOG: 'warn' } });
  try {
    let { browser, page } = await attach(app);
    await element(page, '.connect-scene');
    await browser.disconnect();
    await sleep(settleMs);
    const connect = await idleCores(app.pid);
    ({ browser, page } = await attach(app));
    await page.evaluateOnNewDocument(FAKE_LIBRARY, 3000);
    await page.evaluateOnNewDocument(FAKE_CHANNEL);
    await page.evaluate(() => (location.hash = '#/songs'));
    await page.reload({ waitUntil: 'load' });
    await element(page, '.song-table tbody tr:not(.spacer-row)');
    await browser.disconnect();
    await sleep(settleMs);
    const songs = await idleCores(app.pid);
    ({ browser, page } = await attach(app));
    await page.evaluate(() => document.querySelector('.titlebar-btn.minimize').click());
    await browser.disconnect();
    await sleep(settleMs);
    const minimised = await idleCores(app.pid);
    return { connect, songs, minimised };
  } finally {
    app.kill();
    await app.exited;
  }
}

// Minimised on the connect scene (its USB scan and its animation) in an application of its own, as
// the page cannot bring its window back.
async function sceneMinimisedIdle(desktop) {
  const app = await launch(desktop, { env: { SABLO_LOG: 'warn' } });
  try {
    const { browser, page } = await attach(app);
    await element(page, '.connect-scene');
    await page.evaluate(() => document.querySelector('.titlebar-btn.minimize').click());
    await browser.disconnect();
    await sleep(settleMs);
    return await idleCores(app.pid);
  } finally {
    app.kill();
    await app.exited;
  }
}

// Start-up is split at the page's navigation start: before it the process, the engine and the
// window come up; after it the page loads and paints. With idle set, the CPU the window uses
// afterwards is measured too.
async function measure(desktop, executable, { idle = false } = {}) {
  const started = performance.timeOrigin + performance.now();
  // the application makes the choice itself: that is part of what is measured
  const app = await launch(desktop, { executable, env: { SABLO_LOG: 'warn', ...(executable === floorPath ? sceneEnv : {}) } });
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
            // the page's own steps, to say which of them a difference from the floor lies in
            const nav = performance.getEntriesByType('navigation')[0];
            const steps = nav && { response: nav.responseEnd, interactive: nav.domInteractive, loaded: nav.domContentLoadedEventEnd };
            return entry ? { origin: performance.timeOrigin, at: entry.startTime, steps } : null;
          })
          .catch(() => null),
      { every: 20 },
    );
    await browser.disconnect();
    await sleep(settleMs);
    const result = {
      firstPaintMs: paint.origin + paint.at - started,
      navigationMs: paint.origin - started,
      steps: { ...paint.steps, painted: paint.at },
      pss: pssMiB(app.pid),
    };
    if (idle) result.idle = await idleCores(app.pid);
    return result;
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
    results.floor.push(await measure(desktop, floorPath, { idle: i === runs - 1 }));
    results.app.push(await measure(desktop, process.env.SABLO_APP));
  }
  const med = (list, pick) => median(list.map(pick));
  const line = (name, list) =>
    `${name.padEnd(6)} first paint ${med(list, (r) => r.firstPaintMs)
      .toFixed(0)
      .padStart(5)} ms` +
    ` (navigation starts at ${med(list, (r) => r.navigationMs)
      .toFixed(0)
      .padStart(5)} ms)` +
    `   PSS ${med(list, (r) => r.pss.total)
      .toFixed(1)
      .padStart(6)} MiB` +
    ` (main ${med(list, (r) => r.pss.main).toFixed(1)}, engine helpers ${med(list, (r) => r.pss.helpers).toFixed(1)};` +
    ` private ${med(list, (r) => r.pss.private).toFixed(1)})` +
    `\n       from navigation start: ${['response', 'interactive', 'loaded', 'painted']
      .map((step) => `${step} ${med(list, (r) => r.steps[step] ?? NaN).toFixed(0)}`)
      .join(', ')} ms` +
    `\n       runs: ${list.map((r) => `${r.firstPaintMs.toFixed(0)} ms/${r.pss.total.toFixed(0)} MiB`).join(', ')}`;
  console.log(`start-up to first contentful paint, and PSS of all processes ${settleMs / 1000} s later; median of ${runs}`);
  console.log(
    `floor drawn with (as the application chooses for itself): ${
      Object.entries(sceneEnv)
        .map(([k, v]) => `${k}=${v}`)
        .join(' ') || 'the environment as it is'
    }`,
  );
  console.log(line('floor', results.floor));
  console.log(line('sablo', results.app));
  const ratio = (pick) => med(results.app, pick) / med(results.floor, pick);
  console.log(
    `ratio  first paint ×${ratio((r) => r.firstPaintMs).toFixed(2)}   PSS ×${ratio((r) => r.pss.total).toFixed(2)}` +
      `   private ×${ratio((r) => r.pss.private).toFixed(2)}`,
  );
  console.log(`load average (1 min) after start-up: ${loadAverage()}`);

  console.log(`CPU while idle for ${idleSeconds} s, in cores (user + system time of all processes)`);
  const figure = (name, { cores, load }) => console.log(`${name.padEnd(38)} ${cores.toFixed(3)}   (load ${load})`);
  figure('floor', results.floor.at(-1).idle);
  const app = await appIdle(desktop);
  figure('sablo connect scene (animation)', app.connect);
  figure('sablo songs view, 3,000 songs', app.songs);
  figure('sablo minimised', app.minimised);
  figure('sablo minimised on the connect scene', await sceneMinimisedIdle(desktop));
} finally {
  desktop.stop();
}
