// The whole product in the real window against a player on the emulated USB bus, as a user goes
// through it, with a screenshot at every step; at the end, the player's stored files (as the host
// writes them out when the application has quit) are compared with what the steps should have left.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';

import { artifactsDir, attach, dropFiles, focused, launch, mainWindow, openBridge, startDesktop, trayIcon, until } from './harness.mjs';
import { mp3 } from './mp3.mjs';
import { SLOW, clickText, menuOn, newPlaylistField, notice, row, rows, view } from './window_steps.mjs';

const host = process.env.SABLO_PLAYER_HOST;
const skip = !host ? 'needs the emulated player host (umockdev)' : false;

const hex = (buffer) => buffer.toString('hex');
const utf8hex = (text) => Buffer.from(text, 'utf8').toString('hex');

// The seeded player: Chinese, Japanese and Latin titles on both units, one title stored in GBK
// and flagged as garbled, and a playlist.
const seeded = {
  south: {
    unit: 0,
    file_no: 1,
    name: 'D:\\south.mp3',
    title: '南方的风',
    content: mp3(1),
  },
  sakura: {
    unit: 0,
    file_no: 2,
    name: 'D:\\sakura.mp3',
    title: 'さくら',
    // long enough to watch it play: 600 frames of 1152 samples, 15.7 s
    content: mp3(2, 600),
  },
  morning: {
    unit: 0,
    file_no: 3,
    name: 'D:\\morning.mp3',
    title: 'Morning Song',
    content: mp3(3),
  },
  // "月亮" in GBK
  moon: {
    unit: 0,
    file_no: 4,
    name: 'D:\\moon.mp3',
    title_hex: 'd4c2c1c1',
    bits: 0x111,
    content: mp3(4),
  },
  jasmine: {
    unit: 1,
    file_no: 1,
    name: 'D:\\jasmine.mp3',
    title: '茉莉花',
    content: mp3(5),
  },
  yoru: {
    unit: 1,
    file_no: 2,
    name: 'D:\\yoru.mp3',
    title: '夜に駆ける',
    content: mp3(6),
  },
  evasion: {
    unit: 1,
    file_no: 3,
    name: 'D:\\evasion.mp3',
    title: 'Évasion',
    content: mp3(7),
  },
};
const FAVOURITES = {
  slot: 5,
  file_no: 5,
  type: 'PLS ',
  name: 'D:\\fav.pls',
  title: 'Favourites',
  entries: [[0x4002, 0, 0, 0]],
};

function writeFixture(folder) {
  const units = [
    { total: 64 << 20, files: [] },
    { total: 32 << 20, files: [] },
  ];
  for (const [key, song] of Object.entries(seeded)) {
    const file = `${key}.bin`;
    fs.writeFileSync(path.join(folder, file), song.content);
    const { unit, content, ...fields } = song;
    units[unit].files.push({
      slot: song.file_no,
      ...fields,
      type: 'MPG3',
      time: 10,
      bit_rate: 128 * 128,
      content_file: file,
    });
  }
  units[0].files.push(FAVOURITES);
  const fixture = path.join(folder, 'journey.json');
  fs.writeFileSync(fixture, JSON.stringify({ units }));
  return fixture;
}

let desktop;
let app;
let browser;
let page;
let work;
let dumpFile;
let mountLog;
let step = 0;
const local = {};

async function shot(name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await sleep(300);
  step++;
  await page.screenshot({
    path: path.join(artifactsDir, `journey-${String(step).padStart(2, '0')}-${name}.png`),
  });
}

async function nativeDialog() {
  const main = await mainWindow(desktop, app);
  const pid = await app.appPid();
  return until('the native dialog', async () => (await desktop.windowsOf(pid)).find((w) => w.mapped && !w.override_redirect && w.id !== main.id));
}

async function transfersDone(count) {
  await page.waitForFunction(
    (n) =>
      document.querySelector('.transmission-pane h2')?.textContent === '传输完成' &&
      document.querySelector('.count-badge')?.textContent.startsWith(`${n} / ${n}`),
    SLOW,
    count,
  );
  assert.equal(await page.$('.transmission-row.failed'), null);
}

before(async () => {
  if (skip) return;
  // the screenshots of an earlier run, whose steps may have been numbered otherwise
  if (fs.existsSync(artifactsDir)) for (const f of fs.readdirSync(artifactsDir)) if (/^journey-\d+-.*\.png$/.test(f)) fs.rmSync(path.join(artifactsDir, f));
  desktop = await startDesktop();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'sablo-journey-'));
  const fixture = writeFixture(work);
  dumpFile = path.join(work, 'player-state.json');
  // the file dialog opens in the application's working folder: the two songs it uploads
  const picks = fs.mkdirSync(path.join(work, 'picks'), { recursive: true }) ?? path.join(work, 'picks');
  local.dawn = mp3(11);
  local.dusk = mp3(12);
  fs.writeFileSync(path.join(picks, 'dawn.mp3'), local.dawn);
  fs.writeFileSync(path.join(picks, 'dusk.mp3'), local.dusk);
  // the share asks the file manager (gio) to mount it: a stand-in notes the request
  const bin = fs.mkdirSync(path.join(work, 'bin'), { recursive: true }) ?? path.join(work, 'bin');
  mountLog = path.join(work, 'mounts.log');
  fs.writeFileSync(path.join(bin, 'gio'), `#!/bin/sh\necho "$*" >> '${mountLog}'\n`, { mode: 0o755 });
  app = await launch(desktop, {
    wrapper: [host, '--only-program', '--fixture', fixture, '--dump-state', dumpFile, '--'],
    cwd: picks,
    env: {
      SDL_AUDIODRIVER: 'disk',
      SDL_DISKAUDIOFILE: path.join(work, 'audio.raw'),
      PATH: `${path.join(work, 'bin')}:${process.env.PATH}`,
    },
  });
  ({ browser, page } = await attach(app));
  await openBridge(page);
});

after(async () => {
  await browser?.disconnect().catch(() => {});
  await app?.stop();
  desktop?.stop();
});

test('connect through the scanned player and list the songs of both units', { skip }, async () => {
  await page.waitForSelector('.rio-orb', { timeout: 30000 });
  await shot('connect-scene');
  await (await page.$('.rio-orb .rio-orb-icon')).click();
  await page.waitForSelector('.top-bar', { timeout: 30000 });
  // every song on one page
  if ((await page.$eval('.paginate-toggle', (b) => b.getAttribute('aria-label'))) === '切换为全部显示') await page.click('.paginate-toggle');
  await until('the songs', async () => (await rows(page)).length === 7, {
    timeout: 30000,
  });
  const titles = (await rows(page)).map((r) => r.split(' | ')[0]);
  assert.deepEqual(titles.sort(), ['Morning Song', 'Évasion', 'さくら', '南方的风', '夜に駆ける', '月亮', '茉莉花'].sort());
  await shot('songs');
});

test('upload two songs through the file dialog, answered in the native dialog', { skip }, async () => {
  await view(page, '上传');
  await page.waitForSelector('.upload-btn');
  await shot('upload-view');
  await page.click('.upload-btn');
  await focused(desktop, await nativeDialog());
  await desktop.x('type', '"dawn.mp3" "dusk.mp3"');
  await sleep(300);
  await desktop.screenshot(`journey-${String(++step).padStart(2, '0')}-file-dialog`);
  await desktop.x('key', 'Return');
  await transfersDone(2);
  await shot('transfers-dialog-upload');
});

test('upload two songs dropped from another program onto the SD card', { skip }, async () => {
  const drops = fs.mkdirSync(path.join(work, 'drops'), { recursive: true }) ?? path.join(work, 'drops');
  local.dawnlight = mp3(13);
  local.nocturne = mp3(14);
  const files = [path.join(drops, '晨光.mp3'), path.join(drops, '夜曲.mp3')];
  fs.writeFileSync(files[0], local.dawnlight);
  fs.writeFileSync(files[1], local.nocturne);
  await view(page, '上传');
  const endSource = await dropFiles(desktop, app, files);
  try {
    await page.waitForFunction(() => document.querySelector('.drop-modal .modal-desc')?.textContent === '将上传 2 个 MP3 文件到：', SLOW);
    await shot('drop-dialog');
    await clickText(page, '.drop-target-card .drop-target-icon', 'SD');
    await transfersDone(2);
    await shot('transfers-drop-upload');
  } finally {
    endSource();
  }
});

test('rename a song, repair the garbled title, convert two titles to pinyin', { skip }, async () => {
  await view(page, '歌曲');
  await until('the uploaded songs', async () => (await rows(page)).length === 11, SLOW).catch(async (e) => {
    await shot('songs-unexpected');
    throw new Error(`${e.message}: ${JSON.stringify(await rows(page))}`);
  });
  await shot('songs-after-upload');

  await menuOn(page, 'Morning Song', '重命名');
  const field = await page.waitForSelector('.rename-input');
  await until('the field to take the focus', () => field.evaluate((e) => document.activeElement === e));
  await field.evaluate((e) => e.select());
  await page.keyboard.type('Morning Song (Live)');
  await shot('rename-dialog');
  await page.keyboard.press('Enter');
  await notice(page, '已重命名');
  await row(page, 'Morning Song (Live)');
  await shot('renamed');

  await menuOn(page, '月亮', '修复编码');
  await page.waitForSelector('.confirm-card');
  await shot('repair-confirm');
  await page.click('.confirm-btn.primary');
  await notice(page, '编码已修复');
  await shot('repaired');

  for (const title of ['南方的风', '茉莉花']) {
    const box = await (await row(page, title)).boundingBox();
    await page.mouse.click(box.x + 80, box.y + box.height / 2);
  }
  await clickText(page, '.batch-btn', '更多');
  await clickText(page, '.batch-more-item', '转拼音');
  await page.waitForSelector('.batch-preview-modal .batch-preview-row', SLOW);
  const previews = await page.$$eval('.batch-preview-row', (rs) =>
    rs.map((r) => [r.querySelector('.batch-preview-original').textContent, r.querySelector('.batch-preview-new').textContent]),
  );
  assert.deepEqual(previews.map(([from]) => from).sort(), ['南方的风', '茉莉花'].sort());
  for (const [, to] of previews) assert.match(to, /^[\x20-\x7e]+$/);
  local.pinyin = Object.fromEntries(previews);
  await shot('pinyin-preview');
  await clickText(page, '.batch-preview-modal .modal-btn.primary', '确认执行（2 项）');
  await page.waitForSelector('.batch-result-success', SLOW);
  await shot('pinyin-done');
  await clickText(page, '.batch-preview-modal .modal-btn.primary', '关闭');
  for (const title of Object.values(local.pinyin)) await row(page, title);
  await shot('songs-after-pinyin');
});

test('create a playlist, add a song to it, open a song detail', { skip }, async () => {
  await view(page, '歌单');
  const name = await newPlaylistField(page);
  await name.type('Journey 旅途');
  await shot('create-playlist');
  await clickText(page, '.modal-footer .modal-btn', '创建');
  await until('the new playlist', async () => (await rows(page)).some((r) => r.startsWith('Journey 旅途 | ')), SLOW);
  await shot('playlists');

  await view(page, '歌曲');
  await menuOn(page, 'さくら', '加入歌单');
  await page.waitForSelector('.modal-content .song-table');
  // the shell's playlists cache reloads every minute: the picker's own refresh brings the new one
  await page.click('.modal-content .modal-btn.refresh');
  const picked = await until('the new playlist in the picker', async () => {
    for (const r of await page.$$('.modal-content .song-table tbody tr')) if ((await r.evaluate((e) => e.cells[0]?.textContent)) === 'Journey 旅途') return r;
    return null;
  });
  await shot('playlist-picker');
  await picked.click();
  await notice(page, '加入歌单完成：成功 1 项');

  await menuOn(page, 'Morning Song (Live)', '详细信息');
  await page.waitForSelector('.detail-grid', SLOW);
  await page.waitForFunction(() => document.querySelector('.detail-grid')?.textContent.includes('Morning Song (Live)'), SLOW);
  await shot('song-detail');
  await page.click('.modal-content .modal-close');
});

// The player bar's title, button state and position, as the page shows them.
const playerBar = () =>
  page.evaluate(() => {
    const bar = document.querySelector('.player-bar');
    if (!bar) return null;
    const [position, duration] = [...bar.querySelectorAll('.player-time')].map((e) => e.textContent);
    return {
      title: bar.querySelector('.player-title').textContent,
      button: bar.querySelector('.player-btn.play').getAttribute('aria-label'),
      position,
      duration,
      fill: parseFloat(bar.querySelector('.player-progress-fill').style.width) || 0,
    };
  });

test('play a song and pause it: the player bar follows', { skip }, async () => {
  await view(page, '歌曲');
  await menuOn(page, 'さくら', '播放试听');
  // playing: the button offers to pause, the length is the song's
  await until('the song to play', async () => (await playerBar())?.button === '暂停', SLOW);
  const started = await playerBar();
  assert.equal(started.title, 'さくら');
  assert.equal(started.duration, '0:15');
  await sleep(2500);
  const later = await playerBar();
  assert.equal(later.button, '暂停');
  assert.ok(later.fill > started.fill, `the position stood still while playing: ${started.fill}% then ${later.fill}%`);
  assert.notEqual(later.position, '0:00');
  await shot('playing');
  // the audio thread wrote to SDL's disk output
  assert.ok(fs.statSync(path.join(work, 'audio.raw')).size > 0);

  await page.click('.player-bar .player-btn.play');
  await until('the pause', async () => (await playerBar()).button === '播放', SLOW);
  // one poll after the pause, so the bar shows where it stopped
  await sleep(600);
  const paused = await playerBar();
  await sleep(1500);
  const stillPaused = await playerBar();
  assert.equal(stillPaused.button, '播放');
  assert.equal(stillPaused.fill, paused.fill);
  assert.equal(stillPaused.position, paused.position);
  assert.ok(paused.fill >= later.fill);
  await shot('paused');
  await page.click('.player-bar .player-close');
  await until('the player bar to close', async () => (await playerBar()) === null);
});

const run = promisify(execFile);
const SHARE = 'http://127.0.0.1:8765';

// true once nothing listens on the share's port (another program may hold it for a while)
async function portFree() {
  try {
    await fetch(`${SHARE}/`, { method: 'OPTIONS', signal: AbortSignal.timeout(2000) });
    return false;
  } catch (e) {
    return e.cause?.code === 'ECONNREFUSED';
  }
}

test('share the player over WebDAV: list it with curl, copy a song out with rclone, stop it', { skip }, async () => {
  await until('the share port to be free', portFree, { timeout: 60000, every: 500 });
  await page.click('.webdav-btn');
  await page.waitForFunction(() => document.querySelector('.webdav-btn.running')?.title === 'WebDAV 运行中，点击停止', SLOW);
  await until('the mount request', () => fs.existsSync(mountLog) && fs.readFileSync(mountLog, 'utf8') === 'mount dav://127.0.0.1:8765/\n');
  await shot('webdav-running');

  const { stdout: listing } = await run('curl', ['-sS', '-X', 'PROPFIND', '-H', 'Depth: 1', '-w', '\n%{http_code}', `${SHARE}/`]);
  assert.match(listing, /\n207$/);
  const hrefs = [...listing.matchAll(/<(?:\w+:)?href>([^<]*)<\/(?:\w+:)?href>/g)].map(([, h]) => decodeURIComponent(h)).sort();
  assert.deepEqual(hrefs, ['/', '/歌单/', '/歌曲/']);

  // the song dropped onto the SD card, through a path that needs escaping
  const copy = path.join(work, 'copied.mp3');
  const rcloneConfig = path.join(work, 'rclone.conf');
  fs.writeFileSync(rcloneConfig, '');
  await run('rclone', ['copyto', ':webdav:歌曲/SD卡/晨光.mp3', copy, '--webdav-url', `${SHARE}/`, '--webdav-vendor', 'other', '--config', rcloneConfig], {
    timeout: 60000,
  });
  assert.ok(fs.readFileSync(copy).equals(local.dawnlight), 'the copy out of the share is not the uploaded song');

  await page.click('.webdav-btn');
  await page.waitForFunction(() => document.querySelector('.webdav-btn:not(.running)')?.title === '启动 WebDAV 虚拟U盘并自动挂载', SLOW);
  await until('the share to stop listening', portFree);
  await shot('webdav-stopped');
});

test('add a sync rule over a folder and run it: the SD card mirrors the folder', { skip }, async () => {
  const folder = fs.mkdirSync(path.join(work, 'mirror'), { recursive: true }) ?? path.join(work, 'mirror');
  // two names the card has already, one it has (夜曲) left out, one new
  local.synced = mp3(15);
  fs.writeFileSync(path.join(folder, 'jasmine.mp3'), mp3(99));
  fs.writeFileSync(path.join(folder, 'yoru.mp3'), mp3(98));
  fs.writeFileSync(path.join(folder, 'evasion.mp3'), mp3(97));
  fs.writeFileSync(path.join(folder, '晨光.mp3'), local.dawnlight);
  fs.writeFileSync(path.join(folder, 'river.mp3'), local.synced);
  await view(page, '同步');
  await clickText(page, '.batch-btn', '+ 添加规则');
  const input = await page.waitForSelector('.sync-path-input');
  await input.type(folder);
  await clickText(page, '.modal-content .mem-switch button', 'SD 卡');
  await shot('add-sync-rule');
  await clickText(page, '.modal-footer .modal-btn', '添加');
  await page.waitForSelector('.sync-rule-card', SLOW);
  await page.click('.sync-run-btn');
  await notice(page, '同步完成：新增 1，删除 1，跳过 4');
  await shot('synced');
});

test('disconnect, and quit from the tray with status 0', { skip }, async () => {
  await page.click('.device-circle-mini');
  await page.waitForSelector('.connect-scene', SLOW);
  await shot('disconnected');

  const pid = await app.appPid();
  const icon = await trayIcon(desktop, app);
  const [x, y] = [Math.round(icon.x + icon.width / 2), Math.round(icon.y + icon.height / 2)];
  await desktop.x('click', x, y, 3);
  const menu = await until('the tray menu', async () =>
    (await desktop.windowsOf(pid)).find((w) => w.mapped && w.override_redirect && w.id !== icon.id && w.height > 30),
  );
  await desktop.screenshot(`journey-${String(++step).padStart(2, '0')}-tray-menu`);
  browser.disconnect().catch(() => {});
  browser = null;
  await desktop.x('click', menu.x + menu.width / 2, menu.y + Math.round((menu.height * 3) / 4), 1);
  assert.equal(await app.exitCode(30000), 0);
});

// The player's songs as text lines (unit, title, its stored bytes, name, bits, content) and its
// playlists by their songs' titles.
function describe(state) {
  const songs = [];
  const playlists = [];
  state.units.forEach((unit, index) => {
    const title = (unitIndex, fileNo) =>
      state.units[unitIndex].files.find((f) => f.type === 'MPG3' && f.file_no === fileNo)?.title ?? `missing ${unitIndex}:${fileNo}`;
    for (const f of unit.files) {
      if (f.type === 'MPG3') {
        assert.equal(f.size, f.content_hex.length / 2, `${f.title}: the record's size is not its content's`);
        songs.push([index, f.title, f.title_hex, f.name, f.bits, f.content_hex].join(' '));
      } else {
        assert.ok(Array.isArray(f.entries), `${f.title}: the playlist cannot be read`);
        // songs on the internal unit carry 0x4000; sflags 00 00 01 name the other unit
        const songTitles = f.entries.map(([num, , , other]) => {
          const songUnit = other ? 1 - index : index;
          return title(songUnit, songUnit === 0 ? num - 0x4000 : num);
        });
        playlists.push([index, f.title, ...songTitles].join(' | '));
      }
    }
  });
  return { songs: songs.sort(), playlists: playlists.sort() };
}

test("the player's stored files are what the journey should have left", { skip }, async () => {
  const state = JSON.parse(fs.readFileSync(dumpFile, 'utf8'));
  const song = (unit, title, name, content, bits = 0x110) => [unit, title, utf8hex(title), name, bits, hex(content)].join(' ');
  const expected = {
    songs: [
      song(0, local.pinyin['南方的风'], seeded.south.name, seeded.south.content),
      song(0, 'さくら', seeded.sakura.name, seeded.sakura.content),
      song(0, 'Morning Song (Live)', seeded.morning.name, seeded.morning.content),
      song(0, '月亮', seeded.moon.name, seeded.moon.content),
      song(0, 'dawn', 'D:\\dawn.mp3', local.dawn),
      song(0, 'dusk', 'D:\\dusk.mp3', local.dusk),
      song(1, local.pinyin['茉莉花'], seeded.jasmine.name, seeded.jasmine.content),
      song(1, '夜に駆ける', seeded.yoru.name, seeded.yoru.content),
      song(1, 'Évasion', seeded.evasion.name, seeded.evasion.content),
      song(1, '晨光', 'D:\\晨光.mp3', local.dawnlight),
      song(1, 'river', 'D:\\river.mp3', local.synced),
    ].sort(),
    playlists: ['0 | Favourites | さくら', '0 | Journey 旅途 | さくら'],
  };
  const actual = describe(state);
  const brief = (list) => list.map((line) => line.slice(0, 120));
  assert.deepEqual(brief(actual.songs), brief(expected.songs));
  assert.deepEqual(actual.songs, expected.songs);
  assert.deepEqual(actual.playlists, expected.playlists);
});
