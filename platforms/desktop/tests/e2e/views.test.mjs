// The page's upload, sync and about views in the real window (demo mode, no player): a drop from
// another application opens the drop-target dialog, the add-rule dialog's "浏览" opens the native
// folder dialog, and the about view's link opens in the system browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { artifactsDir, attach, dropFiles, focused, launch, mainWindow, startDesktop, until } from './harness.mjs';

let desktop;
let app;
let browser;
let page;
let opened;
let folder;

async function shot(name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await sleep(300);
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
}

async function clickText(selector, text) {
  await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((el) => el.textContent.includes(t)), { timeout: 20000 }, selector, text);
  for (const handle of await page.$$(selector))
    if ((await handle.evaluate((el) => el.textContent)).includes(text)) return handle.click();
}

before(async () => {
  desktop = await startDesktop();
  // The system browser, as the desktop services find it: the first xdg-open on the path.
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-browser-'));
  opened = path.join(bin, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  // The folder dialog opens in the application's working folder.
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-同步 '));
  app = await launch(desktop, { env: { PATH: `${bin}:${process.env.PATH}` }, cwd: folder });
  ({ browser, page } = await attach(app));
  await clickText('button', '演示模式（无需设备）');
  await page.waitForSelector('.menu-bar', { timeout: 20000 });
});

after(async () => {
  await browser?.disconnect();
  app?.kill();
  desktop?.stop();
});

test('a drop from another application opens the drop-target dialog', async () => {
  const dropFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-drop-'));
  const files = [path.join(dropFolder, 'song #1.mp3'), path.join(dropFolder, '专辑')];
  fs.writeFileSync(files[0], '');
  fs.mkdirSync(files[1]);
  const endSource = await dropFiles(desktop, app, files);
  try {
    // the demo's path expansion finds nothing, so the dialog offers no unit
    await page.waitForFunction(() => document.querySelector('.drop-modal .modal-desc')?.textContent === '未找到 MP3 文件', {
      timeout: 20000,
    });
    assert.equal(await page.$('.drag-overlay'), null);
    await shot('views-drop-dialog');
    await page.click('.drop-modal .modal-close');
    await page.waitForSelector('.drop-modal', { hidden: true });
    assert.equal(page.url().split('#')[0], 'sablo://localhost/index.html');
  } finally {
    endSource();
  }
});

test('"浏览" in the add-rule dialog opens the native folder dialog and takes its answer', async () => {
  await clickText('.menu-item', '同步');
  await clickText('.batch-btn', '+ 添加规则');
  await page.waitForSelector('.sync-path-input');
  await clickText('.batch-btn', '浏览');
  const main = await mainWindow(desktop, app);
  const dialog = await until('the folder dialog', async () =>
    (await desktop.windowsOf(app.pid)).find((w) => w.mapped && !w.override_redirect && w.id !== main.id),
  );
  await focused(desktop, dialog);
  await desktop.screenshot('views-folder-dialog');
  await desktop.x('key', 'Return');
  await page.waitForFunction((f) => document.querySelector('.sync-path-input')?.value === f, { timeout: 20000 }, folder);
  await shot('views-add-rule');
  await clickText('.modal-footer .modal-btn', '添加');
  await page.waitForFunction(() => document.querySelector('.notice-text')?.textContent === '同步规则已添加', { timeout: 20000 });
});

test('an outside link opens in the system browser and the window keeps its page', async () => {
  await clickText('.menu-item', '关于');
  await page.waitForFunction(() => document.querySelector('.about-version')?.textContent === 'v0.1.0', { timeout: 20000 });
  await shot('views-about');
  // The page shows no outside link of its own: one put into the about view stands for any.
  const href = 'https://example.com/sablo?a=1&b=2';
  await page.evaluate((href) => {
    const link = Object.assign(document.createElement('a'), { href, className: 'e2e-outside-link', textContent: 'sablo' });
    document.querySelector('.about-content').append(link);
  }, href);
  await page.click('a.e2e-outside-link');
  const lines = await until('the browser to be asked', async () => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8'));
  assert.equal(lines, href + '\n');
  await sleep(500);
  assert.equal(page.url(), 'sablo://localhost/index.html#/about');
  assert.equal(await page.$eval('.about-name', (el) => el.textContent), 'sablo');
});
