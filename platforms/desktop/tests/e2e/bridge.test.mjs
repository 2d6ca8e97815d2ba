// The window, its page on the app scheme and the page bridge, on the real application.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { artifactsDir, attach, events, focused, invoke, launch, mainWindow, openBridge, startDesktop, until } from './harness.mjs';

let desktop;
let app;
let browser;
let page;

before(async () => {
  desktop = await startDesktop();
  app = await launch(desktop);
  ({ browser, page } = await attach(app));
  await openBridge(page);
});

after(async () => {
  await browser?.disconnect();
  app?.kill();
  desktop?.stop();
});

test('the page loads from the app scheme with its scripts, style and font', async () => {
  assert.equal(page.url(), 'sablo://localhost/index.html');
  await page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0, { timeout: 20000 });
  // The page asks for the version through its own bridge (the real page from a module loaded on
  // first use) and shows it.
  await page.waitForFunction(() => document.body.innerText.includes('0.1.0'), { timeout: 20000 });
  const loaded = await page.evaluate(async () => ({
    title: document.title,
    // the font is declared by the style sheet and fetched from the app scheme
    font: (await document.fonts.load('16px SabloCJK', '设备')).length,
    scripts: [...document.querySelectorAll('script[type=module]')].map((s) => s.src),
    styles: [...document.styleSheets].map((s) => s.href).filter(Boolean),
  }));
  assert.equal(loaded.title, 'sablo');
  assert.ok(loaded.font > 0, 'SabloCJK did not load');
  assert.ok(loaded.scripts.length > 0, 'no module script');
  for (const url of [...loaded.scripts, ...loaded.styles]) assert.match(url, /^sablo:\/\/localhost\//);
  fs.mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, 'bridge-page.png') });
  await desktop.screenshot('bridge-desktop');
});

test('characters the page font leaves out are drawn by the WenQuanYi family it was cut from', async () => {
  await page.evaluate(async () => {
    const probe = document.createElement('div');
    probe.id = 'font-probe';
    // a common hanzi and a rare one (outside GB2312), each in the body's font list
    probe.innerHTML = '<span>设备</span><span>龥</span>';
    document.body.append(probe);
    await document.fonts.ready;
  });
  const cdp = await page.createCDPSession();
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument');
    const drawnWith = async (selector) => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      return (await cdp.send('CSS.getPlatformFontsForNode', { nodeId })).fonts.map((f) => ({ family: f.familyName, embedded: f.isCustomFont }));
    };
    assert.deepEqual(await drawnWith('#font-probe span:first-child'), [{ family: 'WenQuanYi Micro Hei', embedded: true }]);
    assert.deepEqual(await drawnWith('#font-probe span:last-child'), [{ family: 'WenQuanYi Micro Hei', embedded: false }]);
  } finally {
    await cdp.detach();
    await page.evaluate(() => document.getElementById('font-probe').remove());
  }
});

test('files are served with their content type, and a missing one is not found', async () => {
  const answers = await page.evaluate(async () => {
    const get = (url) =>
      new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', url);
        xhr.onload = () => resolve({ status: xhr.status, type: xhr.getResponseHeader('content-type'), size: xhr.response.length });
        xhr.onerror = () => resolve({ status: 'error' });
        xhr.send();
      });
    const script = document.querySelector('script[type=module]').src;
    return { page: await get('/index.html'), root: await get('/'), script: await get(script), missing: await get('/missing.js') };
  });
  assert.equal(answers.page.status, 200);
  assert.match(answers.page.type, /^text\/html/);
  assert.equal(answers.root.size, answers.page.size);
  assert.match(answers.script.type, /^text\/javascript/);
  assert.equal(answers.missing.status, 'error');
});

test('commands go through the real bridge to the dispatcher', async () => {
  assert.deepEqual(await invoke(page, 'is_connected'), { ok: true, payload: false });
  assert.deepEqual(await invoke(page, 'x'), { ok: false, payload: 'Command x not found' });
  assert.deepEqual(await invoke(page, 'Is_Connected'), { ok: false, payload: 'Command Is_Connected not found' });
  assert.deepEqual(await invoke(page, 'plugin:app|version'), { ok: true, payload: '0.1.0' });
});

test('a plugin call outside the allowed list is refused and changes nothing', async () => {
  const answer = await invoke(page, 'plugin:window|set_title', { title: 'pwned' });
  assert.deepEqual(answer, { ok: false, payload: 'plugin command plugin:window|set_title not allowed' });
  assert.deepEqual(await invoke(page, 'plugin:window|set_size', { width: 10, height: 10 }), {
    ok: false,
    payload: 'plugin command plugin:window|set_size not allowed',
  });
  const window = await mainWindow(desktop, app);
  assert.equal(window.width, 1024);
});

test('the window: 1024×720, frameless, transparent, no smaller than 640×480', async () => {
  const window = await mainWindow(desktop, app);
  assert.equal(window.width, 1024);
  assert.equal(window.height, 720);
  assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [1024, 720]);

  const hints = await desktop.xprop(window.id, 'WM_NORMAL_HINTS', '_MOTIF_WM_HINTS');
  assert.match(hints, /program specified minimum size: 640 by 480/);
  assert.doesNotMatch(hints, /maximum size/);
  // decorations flag set, with no decoration asked for
  assert.match(hints, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0/);
  // an alpha channel, so the desktop shows through where the page draws nothing
  assert.match(await desktop.xwininfo(window.id), /Depth: 32/);

  // A user's resize below the minimum stops at the minimum; the page hears every resize.
  await desktop.x('resize', window.id, 300, 200);
  await until('the window to settle', async () => (await page.evaluate(() => innerWidth)) !== 1024);
  const [width, height] = await page.evaluate(() => [innerWidth, innerHeight]);
  assert.deepEqual([width, height], [640, 480]);
  await desktop.x('resize', window.id, 800, 600);
  await until('the resize to 800×600', async () => (await page.evaluate(() => innerWidth)) === 800);
  const resized = await until('the resize events', async () => {
    const seen = await events(page, 'window-resized');
    return seen.some((e) => e.width === 800 && e.height === 600) && seen;
  });
  assert.ok(resized.some((e) => e.width === 640 && e.height === 480), JSON.stringify(resized));
});

test('maximize from the page and ask whether it is', async () => {
  assert.deepEqual(await invoke(page, 'plugin:window|is_maximized'), { ok: true, payload: false });
  await invoke(page, 'plugin:window|toggle_maximize');
  await until('maximized', async () => (await invoke(page, 'plugin:window|is_maximized')).payload === true);
  await until('the page to fill the screen', async () => (await page.evaluate(() => innerWidth)) === 1280);
  await invoke(page, 'plugin:window|toggle_maximize');
  await until('restored', async () => (await invoke(page, 'plugin:window|is_maximized')).payload === false);
});

test("pressing on the page's title bar and moving drags the window", async () => {
  const bar = await page.waitForSelector('.titlebar-title', { timeout: 20000 });
  const box = await bar.boundingBox();
  const before = await mainWindow(desktop, app);
  const [x, y] = [before.x + Math.round(box.x + box.width / 2), before.y + Math.round(box.y + box.height / 2)];
  await desktop.x('drag', x, y, x - 100, y + 120);
  const after = await until('the window to move', async () => {
    const now = await mainWindow(desktop, app);
    return now.x !== before.x && now.y !== before.y && now;
  });
  // the move starts once the page has asked for it, so the first few pixels may be lost
  assert.ok(after.x < before.x - 50 && after.y > before.y + 50, JSON.stringify({ before, after }));
});

test('files dropped from another application reach the page with their full paths', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-drop-'));
  const files = [path.join(folder, 'my song #1.mp3'), path.join(folder, '歌曲 二.mp3'), path.join(folder, 'album')];
  fs.writeFileSync(files[0], '');
  fs.writeFileSync(files[1], '');
  fs.mkdirSync(files[2]);
  const source = spawn(process.env.SABLO_DRAG_SOURCE, files, { env: desktop.env, stdio: 'ignore' });
  try {
    const from = await until('the drag source', async () =>
      (await desktop.windowsOf(source.pid)).find((w) => w.name === 'sablo-drag-source' && w.mapped),
    );
    const to = await mainWindow(desktop, app);
    // a point of the app's window, on the screen, that the source window does not cover
    const inside = (w, x, y) => x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
    const screen = { x: 0, y: 0, width: 1280, height: 800 };
    const [dx, dy] = [[300, 200], [600, 200], [300, 450], [600, 450]].find(
      ([x, y]) => !inside(from, to.x + x, to.y + y) && inside(screen, to.x + x, to.y + y),
    );
    await page.evaluate(() => (window.__e2e.events.length = 0));
    await desktop.x('drag', from.x + from.width / 2, from.y + from.height / 2, to.x + dx, to.y + dy);

    const dropped = await until('the drop', async () => (await events(page, 'drag-drop'))[0]);
    assert.deepEqual(dropped.paths, files);
    assert.deepEqual(dropped.position, { x: dx, y: dy });
    const entered = await events(page, 'drag-enter');
    assert.equal(entered.length, 1);
    assert.deepEqual(entered[0].paths, files);
    assert.ok((await events(page, 'drag-over')).length > 0, 'no drag-over');
    assert.deepEqual(await events(page, 'drag-leave'), [], 'a drop is not a leave');
    // the view itself does not open what was dropped
    await sleep(500);
    assert.equal(page.url(), 'sablo://localhost/index.html');
  } finally {
    source.kill();
  }
});

test('the native open dialog answers a path, a list of paths, or null when cancelled', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-dialog-'));
  const file = path.join(folder, 'song one.mp3');
  fs.writeFileSync(file, '');
  const main = await mainWindow(desktop, app);
  const dialogWindow = () =>
    until('the dialog', async () =>
      (await desktop.windowsOf(app.pid)).find((w) => w.mapped && !w.override_redirect && w.id !== main.id),
    );
  const answer = async (args, key, screenshot) => {
    const reply = invoke(page, 'plugin:dialog|open', args);
    await focused(desktop, await dialogWindow());
    if (screenshot) await desktop.screenshot(screenshot);
    await desktop.x('key', key);
    return reply;
  };

  assert.deepEqual(await answer({ multiple: false, filters: [{ name: 'MP3', extensions: ['mp3'] }] }, 'Escape'), {
    ok: true,
    payload: null,
  });
  assert.deepEqual(await answer({ defaultPath: file }, 'Return', 'dialog-open'), { ok: true, payload: file });
  assert.deepEqual(await answer({ multiple: true, defaultPath: file }, 'Return'), { ok: true, payload: [file] });
  assert.deepEqual(await answer({ directory: true, defaultPath: folder }, 'Return'), { ok: true, payload: folder });
});

test('the page cannot navigate away from its origin or open windows', async () => {
  for (const target of ['https://example.com/', 'file:///etc/passwd', 'data:text/html,hi', 'sablo://elsewhere/index.html']) {
    await page.evaluate((target) => {
      location.href = target;
    }, target);
    await sleep(500);
    assert.equal(page.url(), 'sablo://localhost/index.html', target);
  }
  // Opened with DevTools detached: an attached client holds new pages at their start, which
  // would stall the opener where no user ever would.
  const port = app.port;
  await page.evaluate(() => setTimeout(() => window.open('https://example.com/', '_blank'), 1000));
  await browser.disconnect();
  await sleep(3000);
  ({ browser, page } = await attach(app));
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  assert.deepEqual(
    targets.map((t) => t.url),
    ['sablo://localhost/index.html'],
  );
  const windows = (await desktop.windowsOf(app.pid)).filter((w) => w.mapped && !w.override_redirect);
  assert.equal(windows.length, 1, JSON.stringify(windows));
  assert.equal(await page.evaluate(() => 6 * 7), 42);
});
