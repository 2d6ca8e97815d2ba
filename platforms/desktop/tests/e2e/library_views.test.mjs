// The songs and playlists views in the real window, with a player on the emulated USB bus.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { connectByClick, startDesktop, until, withEmulatedPlayer } from './harness.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), 'library.json');
const skip = !host ? 'needs the emulated player host (umockdev)' : false;

let desktop;

before(async () => {
  if (!skip) desktop = await startDesktop();
});

after(() => desktop?.stop());

const rows = (page) =>
  page.$$eval('.song-table tbody tr:not(.spacer-row)', (trs) =>
    trs.map((r) => [...r.cells].map((c) => c.textContent).join(' | ')),
  );

async function clickLabelled(page, selector, label, options) {
  for (const el of await page.$$(selector))
    if ((await el.evaluate((e) => e.textContent)) === label) return el.click(options);
  throw new Error(`no ${selector} reading ${label}`);
}

test('songs: list, rename through the player; playlists: list and a playlist with its songs', { skip }, async () => {
  await withEmulatedPlayer(desktop, { fixture }, async (_app, page) => {
    await connectByClick(page, 30000);
    await until('the songs', async () => (await rows(page)).length === 3, { timeout: 30000 });
    // no SD card in the fixture: its unit adds nothing and says nothing
    assert.deepEqual(await rows(page), [
      '南方的风 | 2:05 | 19.5KB | 192kbps | 内置',
      '赛马 | 4:10 | 39.1KB | 192kbps | 内置',
      'Outro | 4:10 | 39.1KB | 128kbps | 内置',
    ]);
    assert.equal(await page.$('.notice-toast'), null);

    const untitled = (await page.$$('.song-table tbody tr'))[1];
    const box = await untitled.boundingBox();
    await page.mouse.click(box.x + 60, box.y + 10, { button: 'right' });
    await clickLabelled(page, '.context-menu-item', '重命名');
    const field = await page.waitForSelector('.rename-input');
    assert.equal(await field.evaluate((e) => e.value), '赛马');
    await until('the field to take the focus', () => field.evaluate((e) => document.activeElement === e));
    await field.evaluate((e) => e.select());
    await page.keyboard.type('赛马 Sai Ma');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.notice-text')?.textContent === '已重命名', {
      timeout: 60000,
    });
    await until(
      'the renamed song',
      async () => (await rows(page)).includes('赛马 Sai Ma | 4:10 | 39.1KB | 192kbps | 内置'),
      { timeout: 60000 },
    );

    await clickLabelled(page, '.menu-item', '歌单');
    await until('the playlists', async () => (await rows(page)).length === 1, { timeout: 30000 });
    assert.deepEqual(await rows(page), ['Favourites | 24B | 内置']);
    const playlist = await (await page.$$('.song-table tbody tr'))[0].boundingBox();
    await page.mouse.click(playlist.x + 60, playlist.y + 10, { count: 2 });
    await page.waitForSelector('.detail-header');
    await until('the playlist songs', async () => (await rows(page)).length === 2, { timeout: 30000 });
    assert.deepEqual(await rows(page), ['南方的风 | 2:05 | 19.5KB | 内置', 'Outro | 4:10 | 39.1KB | 内置']);
    assert.equal(await page.$eval('.count-badge', (e) => e.textContent), '2 首');
  });
});
