// How the application ends: every requested exit with 0, a failed start with 101; and what it
// keeps across a restart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { attach, launch, mainWindow, openBridge, send, startDesktop } from './harness.mjs';

let desktop;

before(async () => {
  desktop = await startDesktop();
});

after(() => desktop?.stop());

async function withApp(options, body) {
  const app = await launch(desktop, options);
  let browser;
  try {
    const attached = await attach(app);
    browser = attached.browser;
    return await body(app, attached.page);
  } finally {
    browser?.disconnect().catch(() => {});
    app.kill();
  }
}

test("the page's close button ends the process with 0", async () => {
  await withApp({}, async (app, page) => {
    const close = await page.waitForSelector('.titlebar-btn.close', { timeout: 20000 });
    // the process may end before the protocol acknowledges the click
    await close.click().catch(() => {});
    assert.equal(await app.exitCode(), 0);
  });
});

test("the page's destroy ends the process with 0", async () => {
  await withApp({}, async (app, page) => {
    await openBridge(page);
    await send(page, 'plugin:window|destroy');
    assert.equal(await app.exitCode(), 0);
  });
});

test("a close request from the window manager ends the process with 0", async () => {
  await withApp({}, async (app) => {
    const window = await mainWindow(desktop, app);
    await desktop.x('close', window.id);
    assert.equal(await app.exitCode(), 0);
  });
});

test('local storage survives a restart', async () => {
  const value = `kept-${Date.now()}`;
  const home = await withApp({}, async (app, page) => {
    await page.evaluate((value) => localStorage.setItem('sablo.e2e', value), value);
    await openBridge(page);
    await send(page, 'plugin:window|destroy');
    assert.equal(await app.exitCode(), 0);
    return app.home;
  });
  await withApp({ home }, async (app, page) => {
    assert.equal(await page.evaluate(() => localStorage.getItem('sablo.e2e')), value);
  });
});

test('a start that cannot reach the window system exits with 101 and says why', async () => {
  const app = await launch(null, { env: { DISPLAY: ':4093', QT_QPA_PLATFORM: 'xcb', WAYLAND_DISPLAY: '' } });
  try {
    assert.equal(await app.exitCode(), 101);
    assert.match(app.stderr(), /^error while running sablo application: .+/m);
  } finally {
    app.kill();
  }
});

test('an attach to a start that fails says so at once, with the last lines the program wrote', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-start-'));
  const program = path.join(folder, 'fails-to-start');
  const lines = Array.from({ length: 60 }, (_, i) => `echo "line ${i}"`).join('\n');
  fs.writeFileSync(program, `#!/bin/sh\n${lines}\necho "cannot start: no window system" >&2\nexit 3\n`, { mode: 0o755 });
  const app = await launch(null, { executable: program, home: folder });
  try {
    const started = Date.now();
    const error = await attach(app).then(
      () => null,
      (e) => e,
    );
    assert.ok(error, 'the attach succeeded');
    assert.match(error.message, /the application ended before its DevTools endpoint answered/);
    assert.match(error.message, /line 59\ncannot start: no window system/);
    assert.doesNotMatch(error.message, /line 10\n/, 'only the last lines');
    assert.ok(Date.now() - started < 10000, `the failure took ${Date.now() - started} ms to tell`);
  } finally {
    app.kill();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
