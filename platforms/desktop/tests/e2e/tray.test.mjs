// The tray icon "main" in a real tray host: its icon, tooltip, left click and menu.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { attach, centre, hoverTrayTooltip, invoke, launch, openBridge, startDesktop, trayIcon, trayPopups, until } from './harness.mjs';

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
  await browser?.disconnect().catch(() => {});
  app?.kill();
  desktop?.stop();
});

const popups = () => trayPopups(desktop, app);
const hoverTooltip = (screenshot) => hoverTrayTooltip(desktop, app, screenshot);

// WM_STATE of the window "main": 1 normal, 3 minimised.
async function windowState() {
  const main = (await desktop.windowsOf(app.pid)).find((w) => w.name === 'sablo - Diamond Rio S-Series Manager');
  return main?.wm_state;
}

async function minimise() {
  await invoke(page, 'plugin:window|minimize');
  await until('the window to be minimised', async () => (await windowState()) === 3);
}

let firstTooltip;

test('the icon sits in the tray in the app colour and shows its tooltip', async () => {
  const [x, y] = centre(await trayIcon(desktop, app));
  assert.equal((await desktop.x('pixel', x, y)).trim(), '0066cc');
  firstTooltip = await hoverTooltip('tray-tooltip');
  assert.ok(firstTooltip.width > 60, 'the tooltip is too narrow for its text');
});

test('the command layer changes the tooltip', async () => {
  assert.deepEqual(await invoke(page, 'update_tray_tooltip', { connected: true }), { ok: true, payload: null });
  await sleep(300);
  // "sablo - 已连接 Rio S-Series" is wider than "sablo - 未连接设备"
  const tip = await hoverTooltip('tray-tooltip-connected');
  assert.ok(tip.width > firstTooltip.width + 20, JSON.stringify({ before: firstTooltip, after: tip }));
});

const visibility = () => page.evaluate(() => document.visibilityState);

test('a left click shows the minimised window again; the page is hidden while it is minimised', async () => {
  assert.equal(await visibility(), 'visible');
  await minimise();
  await until('the page to be hidden', async () => (await visibility()) === 'hidden');
  const [x, y] = centre(await trayIcon(desktop, app));
  await desktop.x('click', x, y, 1);
  await until('the window to come back', async () => (await windowState()) === 1);
  await until('the page to be visible', async () => (await visibility()) === 'visible');
});

test('the menu: "show" brings the window back, "quit" exits with 0', async () => {
  const icon = await trayIcon(desktop, app);
  const [x, y] = centre(icon);
  const openMenu = async () => {
    await desktop.x('click', x, y, 3);
    return until('the menu', async () => (await popups()).find((w) => w.height > 30));
  };

  await minimise();
  let menu = await openMenu();
  await desktop.screenshot('tray-menu');
  await desktop.x('click', menu.x + menu.width / 2, menu.y + Math.round(menu.height / 4), 1);
  await until('the window to come back', async () => (await windowState()) === 1);
  await sleep(300);

  menu = await openMenu();
  await desktop.x('click', menu.x + menu.width / 2, menu.y + Math.round((menu.height * 3) / 4), 1);
  assert.equal(await app.exitCode(), 0);
});
