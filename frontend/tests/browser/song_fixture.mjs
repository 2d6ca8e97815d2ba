// Songs of both units and the steps the songs view's browser tests share.
import assert from 'node:assert/strict';
import { clickText, openPage, textOf, waitText, waitUntil } from './harness.mjs';

export const song = (file_no, title, name, extra = {}) => ({
  file_no,
  size: 4232103,
  time: 185,
  name,
  title,
  artist: '林小舟',
  album: '远行',
  bit_rate: 24576,
  mem_unit: 9,
  ...extra,
});

export const UNIT_0 = [
  song(1, '南方的风', 'D:\\track001.mp3'),
  song(2, '', 'D:\\赛马.mp3', { time: 0, bit_rate: 0, size: 512 }),
  song(3, '', ''),
  song(4, '<b>粗体</b><img src=x onerror="window.__owned=1">', 'D:\\x.mp3'),
];
export const UNIT_1 = [song(1, 'Highway Lights', 'D:\\track101.mp3', { bit_rate: 40960 })];

/** What the listing showed of a song or playlist, as a change sends it back. */
export const shown = (s) => ({ name: s.name, title: s.title, size: s.size });
/** A file of a batch delete, as the page sends it. */
export const listedRef = (s, memUnit) => ({ fileNo: s.file_no, memUnit, ...shown(s) });
/** A batch delete's answer: each file fails with why(file) when that gives a text. */
export const deleteOutcomes = (why) => (a) =>
  a.songs.map((x) => ({ file_no: x.fileNo, mem_unit: x.memUnit, success: !why(x), error: why(x) ?? '', result: why(x) ? 'failed' : 'changed' }));
export const NO_SD = 'device error: 内存单元 1 不存在（SD 卡未插入？）';

export function songsAnswers(extra = {}) {
  return {
    is_connected: true,
    list_songs: (a) => (a.memUnit === 0 ? UNIT_0 : UNIT_1),
    list_playlists: [],
    get_webdav_status: { type: 'stopped' },
    ...extra,
  };
}

export async function openSongs(browser, url, extra = {}) {
  const s = await openPage(browser, url, songsAnswers(extra), { hash: '#/songs' });
  await s.page.waitForSelector('.song-table tbody tr, .empty-text');
  return s;
}

export const rowTexts = (page) =>
  page.$$eval('.song-table tbody tr:not(.spacer-row)', (rows) => rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent)));
export const rowByTitle = async (page, title) => {
  const rows = await page.$$('.song-table tbody tr:not(.spacer-row)');
  for (const r of rows) if ((await r.evaluate((el) => el.querySelector('td').textContent)) === title) return r;
  throw new Error('no row ' + title);
};
export const rightClick = (page, row, x, y) =>
  row.evaluate((el, x, y) => el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y })), x, y);
export const menuItem = (page, label) => clickText(page, '.context-menu-item', label);

// The dialog focuses and selects its field a moment after it opens; typing before that loses what was typed so far.
export async function typeTitle(page, title) {
  await page.waitForSelector('.rename-input');
  await waitUntil(() => page.$eval('.rename-input', (el) => document.activeElement === el));
  await page.$eval('.rename-input', (el) => el.select());
  await page.keyboard.type(title);
}

/**
 * "刷新" of a list of `count` rows after the player was unplugged (the page's `unplug()` makes the list
 * command fail): the notice says why and the rows stay, instead of an empty player.
 */
export async function refreshAfterUnplug(page, unplug, count, why = '设备未连接') {
  await waitText(page, '.filter-count', `${count} / ${count}`);
  unplug();
  await page.click('.batch-btn.refresh');
  await waitText(page, '.notice-text', `加载失败：${why}`);
  await page.waitForSelector('.batch-btn.refresh:not(:disabled)');
  assert.equal(await textOf(page, '.filter-count'), `${count} / ${count}`);
  assert.equal(await page.$$eval('.song-table tbody tr:not(.spacer-row)', (rows) => rows.length), count);
}
