// What the real window tells after the share failed to start and after an upload run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createServer } from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { connectByClick, dropFiles, element, hoverTrayTooltip, startDesktop, withEmulatedPlayer } from './harness.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const fixture = process.env.SABLO_PLAYER_FIXTURE;
const skip = !host || !fixture ? 'needs the emulated player host (umockdev)' : false;

let desktop;
let work;

before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-share-tray-'));
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('"虚拟U盘" with port 8765 taken shows why the share did not start', { skip }, async () => {
  const holder = createServer();
  await new Promise((listening, failed) => {
    holder.once('error', failed);
    holder.listen(8765, '127.0.0.1', listening);
  });
  try {
    await withEmulatedPlayer(desktop, { fixture }, async (app, page) => {
      await connectByClick(page);
      await (await element(page, '.webdav-btn')).click();
      await element(page, '.notice-text');
      assert.equal(await page.$eval('.notice-text', (el) => el.textContent), '绑定 127.0.0.1:8765 失败: Address already in use');
      assert.equal(await page.$eval('.webdav-btn', (el) => el.className), 'webdav-btn');
    });
  } finally {
    holder.close();
  }
});

test("after an upload run the tray's tooltip says the connection again, not the run's counts", { skip }, async () => {
  // the run ends the same way whether the player takes the file or not
  const file = path.join(work, 'drop.mp3');
  fs.writeFileSync(file, Buffer.alloc(4096, 0xff));
  await withEmulatedPlayer(desktop, { fixture }, async (app, page) => {
    await connectByClick(page);
    const connected = await hoverTrayTooltip(desktop, app, 'tray-tooltip-before-upload');
    const endSource = await dropFiles(desktop, app, [file]);
    try {
      await (await element(page, '.drop-target-card')).click();
      await element(page, '.transmission-row', 60000);
      await element(page, '.transmission-empty-title', 60000);
    } finally {
      endSource();
    }
    // the tooltip's width follows its text
    const after = await hoverTrayTooltip(desktop, app, 'tray-tooltip-after-upload');
    assert.equal(after.width, connected.width, JSON.stringify({ connected, after }));
  });
});
