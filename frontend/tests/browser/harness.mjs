// Serves the built page and opens it in Debian's chromium with a scripted
// stand-in for the native "sablo" web channel object.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = resolve(here, '..', '..');
export const distDir = process.env.SABLO_FRONTEND_DIST ?? join(frontendDir, 'dist');
export const artifactDir = process.env.SABLO_ARTIFACTS ?? resolve(frontendDir, '..', 'artifacts', 'frontend');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ttf': 'font/ttf',
};

export function startServer(root = distDir) {
  if (!existsSync(join(root, 'index.html'))) throw new Error(`no built page in ${root}`);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const rel = normalize(path === '/' ? '/index.html' : path);
    const file = join(root, rel);
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => {
    server.listen(0, '127.0.0.1', () => ok({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'sablo-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      `--user-data-dir=${profile}`,
    ],
    defaultViewport: { width: 1024, height: 720 },
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    try {
      rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch {
      // chromium's helpers may still be writing; a stale temp folder does no harm
    }
  };
  return browser;
}

/** A failure answer of the fake bridge: the call rejects with this text. */
// The page server and a browser for one test file, opened before its tests and closed after them.
export function browserSession() {
  const env = {};
  before(async () => {
    ({ server: env.server, url: env.url } = await startServer());
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    env.server?.close();
  });
  return env;
}

export function fail(text) {
  return { __fail: text };
}

/** A call that stays unanswered until the test releases it. */
export function hold() {
  let release;
  const promise = new Promise((r) => (release = r));
  const answer = () => promise;
  answer.release = release;
  return answer;
}

// Runs in the page before its own script: the same shape as the web channel
// the desktop shell injects, answering through a function exposed by the test.
const PAGE_FAKE = () => {
  const replies = [];
  const events = [];
  const sablo = {
    invoke(id, cmd, argsJson) {
      window.__sabloHost(cmd, argsJson, performance.now()).then(([ok, payload]) => {
        for (const fn of replies) fn(id, ok, payload);
      });
    },
    reply: { connect: (fn) => replies.push(fn) },
    event: { connect: (fn) => events.push(fn) },
  };
  window.__sabloEmit = (name, payload) => {
    for (const fn of events) fn(name, payload === undefined ? '' : JSON.stringify(payload));
  };
  window.QWebChannel = function QWebChannel(transport, ready) {
    if (!transport) throw new Error('no transport');
    setTimeout(() => ready({ objects: { sablo } }), 0);
  };
  window.qt = { webChannelTransport: {} };
};

/**
 * Opens the page with a fake bridge. `answers` maps a command name to a value,
 * a fail(text), or a function of the arguments giving either (or a promise of it).
 * Unlisted commands answer null.
 */
export async function openPage(browser, baseUrl, answers = {}, { hash = '', bridge = true } = {}) {
  const page = await browser.newPage();
  const calls = [];
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (bridge) {
    // pageAt is the page's own clock when it made the call, free of the round trip to the test
    await page.exposeFunction('__sabloHost', async (cmd, argsJson, pageAt) => {
      const args = JSON.parse(argsJson);
      calls.push({ cmd, args, at: Date.now(), pageAt });
      let answer = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
      if (typeof answer === 'function') answer = await answer(args);
      if (answer && typeof answer === 'object' && '__fail' in answer) return [false, JSON.stringify(answer.__fail)];
      return [true, JSON.stringify(answer ?? null)];
    });
    await page.evaluateOnNewDocument(PAGE_FAKE);
  }
  await page.goto(baseUrl + hash, { waitUntil: 'load' });
  return {
    page,
    calls,
    errors,
    answers,
    named: (cmd) => calls.filter((c) => c.cmd === cmd),
    emit: (name, payload) => page.evaluate((n, p) => window.__sabloEmit(n, p), name, payload),
  };
}

/** The visible text of the first element matching the selector, or null. */
export async function textOf(page, selector) {
  return page.$eval(selector, (el) => el.textContent).catch(() => null);
}

export async function waitText(page, selector, text, timeout = 10000) {
  await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((el) => el.textContent.includes(t)), { timeout }, selector, text);
}

/** Clicks the first element matching the selector whose text includes `text`, once one is there. */
export async function clickText(page, selector, text, timeout = 10000) {
  await waitText(page, selector, text, timeout).catch(() => {
    throw new Error(`no ${selector} with text ${text}`);
  });
  const handles = await page.$$(selector);
  for (const h of handles) {
    const t = await h.evaluate((el) => el.textContent);
    if (t.includes(text)) {
      await h.click();
      return;
    }
  }
  throw new Error(`no ${selector} with text ${text}`);
}

export async function screenshot(page, name) {
  mkdirSync(artifactDir, { recursive: true });
  // let entry animations settle first
  await new Promise((r) => setTimeout(r, 400));
  await page.screenshot({ path: join(artifactDir, `${name}.png`) });
}

/**
 * Resolves once the page has drawn its next frame and run the timers queued by then: the effects of what is
 * already rendered have run, and so have the listeners they arm on the next turn.
 */
export async function nextTurn(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(() => setTimeout(done)))));
}

export async function waitUntil(fn, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await fn()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('condition not met in time');
}
