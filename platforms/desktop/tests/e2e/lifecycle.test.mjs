// How the application ends: every requested exit with 0, a failed start with 101; and what it
// keeps across a restart.
import assert from 'node:assert/strict';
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
