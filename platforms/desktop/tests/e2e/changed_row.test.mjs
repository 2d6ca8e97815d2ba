// A row of the songs view whose number another writer gave to another song since it was listed:
// 详细信息 and 播放试听 on it reach nothing else, the window says the song changed and lists again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { connectByClick, invoke, openBridge, startDesktop, until, withEmulatedPlayer } from './harness.mjs';
import { mp3 } from './mp3.mjs';
import { clickRow, clickText, menuOn, notice, rows, SLOW } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;
const CHANGED = '播放器上的这首歌曲已变更（内置存储，编号 2）';

let desktop;
let work;
let fixture;

before(async () => {
  if (skip) return;
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-changed-row-'));
  fixture = path.join(work, 'player.json');
  const song = (n, name, title) => ({ slot: n, file_no: n, type: 'MPG3', name, title, size: 20000 });
  fs.writeFileSync(
    fixture,
    JSON.stringify({ units: [{ total: 64 << 20, files: [song(1, 'D:\\keep.mp3', 'Keep'), song(2, 'D:\\creep.mp3', 'Creep (Acoustic)')] }, { total: 0 }] }),
  );
});

after(() => {
  desktop?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// the titles listed, in name order whatever order the view sorts by
const titles = async (page) =>
  (await rows(page))
    .map((r) => r.split(' | ')[0])
    .sort()
    .join();

// Another writer behind the window frees #2 and stores `title`, which this player numbers 2 again.
async function replaceTheSecondSong(page, title, seed) {
  const file = path.join(work, `${title}.mp3`);
  fs.writeFileSync(file, mp3(seed));
  assert.deepEqual(await invoke(page, 'delete_song', { fileNo: 2, memUnit: 0 }), { ok: true, payload: null });
  assert.deepEqual(await invoke(page, 'upload_song', { path: file, memUnit: 0 }), { ok: true, payload: 2 });
}

test('详细信息 and 播放试听 on a row whose song was replaced answer that it changed, and the songs are listed again', { skip }, async () => {
  await withEmulatedPlayer(desktop, { fixture }, async (_app, page) => {
    await openBridge(page);
    await connectByClick(page, 30000);
    await until('the songs', async () => (await titles(page)) === 'Creep (Acoustic),Keep', SLOW);

    await replaceTheSecondSong(page, '别的歌', 1);
    assert.equal(await titles(page), 'Creep (Acoustic),Keep', 'the page has not listed again yet');
    await menuOn(page, 'Creep (Acoustic)', '详细信息');
    await notice(page, CHANGED);
    await until('the songs listed again', async () => (await titles(page)) === 'Keep,别的歌', SLOW);
    assert.equal(await page.$('.detail-grid'), null, "the other song's details are not shown");
    await clickText(page, '.modal-btn', '关闭');

    await replaceTheSecondSong(page, '第三首', 2);
    await clickRow(page, '别的歌', { count: 2 });
    await notice(page, '播放失败：' + CHANGED);
    await until('the songs listed again', async () => (await titles(page)) === 'Keep,第三首', SLOW);
    assert.equal(await page.$('.player-bar'), null);
  });
});
