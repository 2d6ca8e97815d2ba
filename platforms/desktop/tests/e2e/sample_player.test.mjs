// What `scripts/run.sh --emulated-player` starts, piece by piece and from what is already built:
// the sample player's songs made from the fixture shipped in the repository, the emulated
// player's host around the application, the window that connects and lists them.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { artifactsDir, connectByClick, startDesktop, until, withEmulatedPlayer } from './harness.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;
const makeSample = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../../../tools/emulated-player-host/sample/make-sample.sh');
const SLOW = { timeout: 60000 };

let desktop;
let sample;

before(async () => {
  if (skip) return;
  sample = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-sample-'));
  await promisify(execFile)(makeSample, [sample], { timeout: 120000 });
  desktop = await startDesktop();
});

after(() => {
  desktop?.stop();
  if (sample) fs.rmSync(sample, { recursive: true, force: true });
});

const rows = (page) => page.$$eval('.song-table tbody tr:not(.spacer-row)', (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent).join(' | ')));

async function clickText(page, selector, text, options) {
  await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((el) => el.textContent.trim() === t), SLOW, selector, text);
  for (const el of await page.$$(selector)) if ((await el.evaluate((e) => e.textContent.trim())) === text) return el.click(options);
}

async function shot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await sleep(300);
  await page.screenshot({ path: path.join(artifactsDir, `sample-player-${name}.png`) });
}

test('the sample player: connect, list both units, open the playlist, play a song', { skip }, async () => {
  const songs = fs.readdirSync(sample).filter((f) => f.endsWith('.mp3'));
  assert.equal(songs.length, 7);
  for (const song of songs) assert.deepEqual([...fs.readFileSync(path.join(sample, song)).subarray(0, 2)], [0xff, 0xfb], `${song} is no MPEG audio`);

  await withEmulatedPlayer(desktop, { fixture: path.join(sample, 'library.json') }, async (_app, page) => {
    await connectByClick(page, 30000);
    if ((await page.$eval('.paginate-toggle', (b) => b.getAttribute('aria-label'))) === '切换为全部显示') await page.click('.paginate-toggle');
    await until('the songs of both units', async () => (await rows(page)).length === 7, SLOW);
    const brief = (await rows(page)).map((r) =>
      r
        .split(' | ')
        .filter((_, i) => i !== 2)
        .join(' | '),
    );
    assert.deepEqual([...brief].sort(), [
      'Morning Song | 0:06 | 64kbps | 内置',
      'Évasion | 0:06 | 64kbps | SD 卡',
      'さくら | 0:06 | 64kbps | 内置',
      '南方的风 | 0:06 | 64kbps | 内置',
      '夜の散歩 | 0:06 | 64kbps | SD 卡',
      '月亮 | 0:06 | 64kbps | 内置',
      '茉莉花 | 0:06 | 64kbps | SD 卡',
    ]);
    await shot(page, 'songs');

    // a generated song plays through to its own length
    const morning = (await page.$$('.song-table tbody tr:not(.spacer-row)'))[brief.indexOf('Morning Song | 0:06 | 64kbps | 内置')];
    const box = await morning.boundingBox();
    await page.mouse.click(box.x + 80, box.y + box.height / 2, { button: 'right' });
    await clickText(page, '.context-menu-item', '播放试听');
    await page.waitForFunction(() => {
      const bar = document.querySelector('.player-bar');
      return bar?.querySelector('.player-btn.play').getAttribute('aria-label') === '暂停' && bar.querySelectorAll('.player-time')[1].textContent === '0:06';
    }, SLOW);
    assert.equal(await page.$eval('.player-bar .player-title', (e) => e.textContent), 'Morning Song');
    await shot(page, 'playing');
    await page.click('.player-bar .player-close');

    await clickText(page, '.menu-item', '歌单');
    await until('the playlist', async () => (await rows(page)).length === 1, SLOW);
    assert.match((await rows(page))[0], /^旅途 Road Trip \| /);
    const playlist = await (await page.$$('.song-table tbody tr:not(.spacer-row)'))[0].boundingBox();
    await page.mouse.click(playlist.x + 60, playlist.y + 10, { count: 2 });
    await page.waitForSelector('.detail-header', SLOW);
    await until('the playlist songs', async () => (await rows(page)).length === 4, SLOW);
    // songs of both units, in the playlist's order
    assert.deepEqual(
      (await rows(page)).map((r) => r.split(' | ')[0]),
      ['南方的风', 'さくら', '茉莉花', 'Évasion'],
    );
    await shot(page, 'playlist');
  });
});
