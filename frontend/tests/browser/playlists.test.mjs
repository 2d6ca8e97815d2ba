import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSession, clickText, fail, nextTurn, openPage, screenshot, textOf, waitText, waitUntil } from './harness.mjs';
import { deleteOutcomes, menuItem, NO_SD, refreshAfterUnplug, rightClick, song } from './song_fixture.mjs';

const env = browserSession();

const pl = (file_no, title, name, size = 2048) => ({ file_no, size, time: 0, name, title, artist: '', album: '', bit_rate: 0, mem_unit: 5 });
const UNIT_0 = [pl(1, '华语经典', 'D:\\list001.pls'), pl(2, '', 'D:\\民谣.PLS', 100), pl(3, '', ''), pl(4, 'Zebra', 'D:\\z.pls')];
const UNIT_1 = [pl(1, '欧美摇滚', 'D:\\list101.pls', 3000000)];
const PL_SONGS = [song(7, '南方的风', 'D:\\a.mp3', { mem_unit: 0 }), song(2, '', 'D:\\赛马.mp3', { mem_unit: 1, time: 0 })];

async function openPlaylists(extra = {}) {
  const s = await openPage(
    env.browser,
    env.url,
    {
      is_connected: true,
      list_playlists: (a) => (a.memUnit === 0 ? UNIT_0 : UNIT_1),
      list_playlist_songs: PL_SONGS,
      get_webdav_status: { type: 'stopped' },
      ...extra,
    },
    { hash: '#/playlists' },
  );
  await s.page.waitForSelector('.song-table tbody tr, .empty-text');
  return s;
}

const rows = (page) =>
  page.$$eval('.song-table tbody tr', (trs) => trs.map((r) => [r.className, ...[...r.querySelectorAll('td')].map((td) => td.textContent)]));
const row = async (page, i) => (await page.$$('.song-table tbody tr'))[i];

describe('playlists view', () => {
  test('rows of both units in collation order; clicks, modifiers and ranges select', async () => {
    const s = await openPlaylists();
    await waitText(s.page, '.filter-count', '5 / 5');
    assert.deepEqual(await s.page.$$eval('.song-table th', (els) => els.map((e) => e.textContent)), ['歌单名', '大小', '存储']);
    assert.deepEqual(await rows(s.page), [
      ['', '(未命名)', '2.0KB', '内置'],
      ['', '华语经典', '2.0KB', '内置'],
      ['', '欧美摇滚', '2.9MB', 'SD 卡'],
      // an untitled playlist is ordered by its raw stored name
      ['', '民谣', '100B', '内置'],
      ['', 'Zebra', '2.0KB', '内置'],
    ]);
    assert.deepEqual(await s.page.$$eval('.batch-btn', (els) => els.map((e) => e.textContent)), ['全选', '清空', '删除', '刷新', '+ 新建歌单']);
    const classes = async () => (await rows(s.page)).map((r) => r[0]);
    await (await row(s.page, 1)).click();
    assert.deepEqual(await classes(), ['', 'active checked', '', '', '']);
    await (await row(s.page, 1)).click();
    assert.deepEqual(await classes(), ['', 'active', '', '', '']);
    await (await row(s.page, 1)).click();
    await (await row(s.page, 3)).click();
    assert.deepEqual(await classes(), ['', '', '', 'active checked', '']);
    await s.page.keyboard.down('Control');
    await (await row(s.page, 0)).click();
    await s.page.keyboard.up('Control');
    assert.deepEqual(await classes(), ['active checked', '', '', 'checked', '']);
    await s.page.keyboard.down('Shift');
    await (await row(s.page, 2)).click();
    await s.page.keyboard.up('Shift');
    assert.deepEqual(await classes(), ['checked', 'checked', 'active checked', '', '']);
    await waitText(s.page, '.batch-btn.danger', '删除 (3)');
    await screenshot(s.page, 'playlists-view');
    await s.page.type('.filter-search', 'PLS');
    await waitText(s.page, '.filter-count', '4 / 5');
    await s.page.type('.filter-search', 'zzz');
    await waitText(s.page, '.empty-text', '无匹配项');
    await s.page.close();
  });

  test('no playlist anywhere shows its text; a player without an SD card says nothing; a failed load says why', async () => {
    const s = await openPlaylists({ list_playlists: (a) => (a.memUnit === 0 ? [] : fail(NO_SD)) });
    await waitText(s.page, '.empty-text', '暂无歌单');
    assert.equal(await s.page.$('.notice-toast'), null);
    await s.page.close();

    let unplugged = false;
    const t = await openPlaylists({ list_playlists: (a) => (unplugged ? fail('设备未连接') : a.memUnit === 0 ? UNIT_0 : UNIT_1) });
    await refreshAfterUnplug(t.page, () => (unplugged = true), 5);
    await t.page.close();
  });

  test('deleting the selection counts failures, empties the selection, reloads and reads the storage again', async () => {
    const s = await openPlaylists({
      delete_song: deleteOutcomes((x) => (x.memUnit === 1 ? 'device error: busy' : null)),
      get_storage: (a) => ({ mem_unit: a.memUnit, present: true, size: 64 * 1048576, used: 34 * 1048576, free: 30 * 1048576, size_formatted: '64 MB' }),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await clickText(s.page, '.batch-btn', '全选');
    await clickText(s.page, '.batch-btn', '删除 (5)');
    await s.page.waitForSelector('.confirm-card');
    assert.equal(await textOf(s.page, '.confirm-title'), '批量删除歌单');
    assert.equal(await textOf(s.page, '.confirm-message'), '确认删除选中的 5 个歌单？此操作不可撤销。');
    assert.equal(await s.page.$eval('.confirm-btn:last-child', (el) => el.className), 'confirm-btn danger');
    const loads = s.named('list_playlists').length;
    await clickText(s.page, '.confirm-btn', '确认');
    await waitText(s.page, '.notice-text', '删除完成：成功 4 项，失败 1 项');
    // the full list's order, not the shown order
    assert.deepEqual(
      s.named('delete_song').flatMap((c) => c.args.songs.map((x) => [x.fileNo, x.memUnit])),
      [
        [1, 0],
        [2, 0],
        [3, 0],
        [4, 0],
        [1, 1],
      ],
    );
    await waitUntil(() => s.named('list_playlists').length === loads + 2);
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除');
    await waitText(s.page, '.storage-status-bar', '30.0MB / 64.0MB');
    await s.page.close();
  });
});

describe('create playlist dialog', () => {
  test('texts, the unit switch, a failure that keeps the name, then success', async () => {
    let creates = 0;
    const s = await openPlaylists({ create_playlist: () => (++creates === 1 ? fail('device error: 内存单元 1 不存在（SD 卡未插入？）') : 9) });
    await waitText(s.page, '.filter-count', '5 / 5');
    await clickText(s.page, '.batch-btn', '+ 新建歌单');
    await s.page.waitForSelector('.modal-content');
    // the field is focused once the dialog is drawn
    await nextTurn(s.page);
    assert.equal(await textOf(s.page, '.modal-header h3'), '新建歌单');
    assert.equal(await s.page.$eval('.modal-body .filter-search', (el) => [el.placeholder, document.activeElement === el].join()), '歌单名称,true');
    const footer = () => s.page.$$eval('.modal-footer button', (els) => els.map((e) => [e.textContent, e.disabled]));
    assert.deepEqual(await footer(), [
      ['取消', false],
      ['创建', true],
    ]);
    await s.page.keyboard.type('   ');
    assert.deepEqual((await footer())[1], ['创建', true]);
    await s.page.keyboard.type('夜跑 ');
    await clickText(s.page, '.mem-switch button', 'SD 卡');
    assert.deepEqual(await s.page.$$eval('.mem-switch button', (els) => els.map((e) => e.className)), ['', 'active']);
    await screenshot(s.page, 'playlists-create-dialog');
    await clickText(s.page, '.modal-footer button', '创建');
    await waitText(s.page, '.notice-text', '创建失败：device error: 内存单元 1 不存在（SD 卡未插入？）');
    assert.equal(await s.page.$eval('.modal-body .filter-search', (el) => el.value), '   夜跑 ');
    await clickText(s.page, '.mem-switch button', '内置');
    const loads = s.named('list_playlists').length;
    await clickText(s.page, '.modal-footer button', '创建');
    await waitText(s.page, '.notice-text', '歌单 "夜跑" 已创建');
    await waitUntil(async () => (await s.page.$('.modal-content')) === null);
    assert.deepEqual(
      s.named('create_playlist').map((c) => c.args),
      [
        { name: '夜跑', memUnit: 1 },
        { name: '夜跑', memUnit: 0 },
      ],
    );
    await waitUntil(() => s.named('list_playlists').length === loads + 2);
    await s.page.close();
  });
});

describe('a new playlist', () => {
  test('is in the song picker at once, without a refresh of the picker', async () => {
    const made = [];
    const s = await openPlaylists({
      list_playlists: (a) => (a.memUnit === 0 ? [...UNIT_0, ...made] : UNIT_1),
      create_playlist: ({ name }) => {
        made.push(pl(9, name, 'D:\\list009.pls'));
        return 9;
      },
      list_songs: (a) => (a.memUnit === 0 ? PL_SONGS.slice(0, 1) : []),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await clickText(s.page, '.batch-btn', '+ 新建歌单');
    await s.page.waitForSelector('.modal-content');
    await nextTurn(s.page);
    await s.page.keyboard.type('夜跑');
    await clickText(s.page, '.modal-footer button', '创建');
    await waitText(s.page, '.filter-count', '6 / 6');
    const loads = s.named('list_playlists').length;

    await s.page.evaluate(() => (location.hash = '#/songs'));
    await waitText(s.page, '.song-table td', '南方的风');
    await (await row(s.page, 0)).click();
    await clickText(s.page, '.batch-btn', '加入歌单 (1)');
    await waitText(s.page, '.modal-header h3', '选择目标歌单');
    assert.deepEqual(await s.page.$$eval('.modal-body tbody .col-title', (els) => els.map((e) => e.textContent)), [
      '华语经典',
      '民谣',
      '(未命名)',
      'Zebra',
      '夜跑',
      '欧美摇滚',
    ]);
    assert.equal(s.named('list_playlists').length, loads);
    await s.page.close();
  });
});

describe('playlist detail', () => {
  test("the arrow keys are the detail's while it covers the list; the list's cursor stays where it was", async () => {
    const s = await openPlaylists();
    await waitText(s.page, '.filter-count', '5 / 5');
    await (await row(s.page, 1)).click({ count: 2 });
    await waitText(s.page, '.count-badge', '2 首');
    // an arrow key whose default action is cancelled could not scroll the detail
    const cancelled = () =>
      s.page.evaluate(() => !document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true })));
    assert.equal(await cancelled(), false);
    await s.page.keyboard.press('ArrowDown');
    await s.page.keyboard.press('ArrowDown');
    await s.page.click('.back-btn');
    await waitText(s.page, '.filter-count', '5 / 5');
    const active = () => s.page.$$eval('.song-table tbody tr', (trs) => trs.findIndex((r) => r.classList.contains('active')));
    assert.equal(await active(), 1);
    await nextTurn(s.page);
    assert.equal(await cancelled(), true);
    assert.equal(await active(), 2);
    await s.page.close();
  });

  test('songs with their own units; menu items of the detail; repair and reload; back keeps the list', async () => {
    const s = await openPlaylists({ repair_song_encoding: (a) => (a.fileNo === 2 ? fail('USB transport error: x') : null) });
    await waitText(s.page, '.filter-count', '5 / 5');
    await s.page.type('.filter-search', '经典');
    await waitText(s.page, '.filter-count', '1 / 5');
    await (await row(s.page, 0)).click();
    await (await row(s.page, 0)).click({ count: 2 });
    await s.page.waitForSelector('.detail-header');
    // the detail asks for its songs once drawn: read the call after the answer is shown
    await waitText(s.page, '.count-badge', '2 首');
    assert.deepEqual(s.named('list_playlist_songs')[0].args, { playlistFileNo: 1, memUnit: 0 });
    assert.deepEqual(await s.page.$eval('.detail-header', (el) => [...el.children].map((c) => c.textContent)), ['', '华语经典', '内置', '2 首', '刷新']);
    assert.equal(await s.page.$eval('.back-btn', (el) => el.title), '返回');
    assert.deepEqual(await rows(s.page), [
      ['', '南方的风', '3:05', '4.0MB', '内置'],
      ['', '赛马', '—', '4.0MB', 'SD 卡'],
    ]);
    await screenshot(s.page, 'playlists-detail');
    const tr = async (i) => (await s.page.$$('.song-table tbody tr'))[i];
    for (const [item, text] of [
      ['加入歌单', '歌单内歌曲无需再添加到歌单'],
      ['下载到本地', '请在歌曲页面下载'],
      ['删除', '请在歌曲页面删除'],
    ]) {
      await rightClick(s.page, await tr(0), 200, 200);
      await menuItem(s.page, item);
      await waitText(s.page, '.notice-text', text);
    }
    // repair runs at once; its notice stays while the detail reloads
    await rightClick(s.page, await tr(0), 200, 200);
    await menuItem(s.page, '修复编码');
    await waitText(s.page, '.notice-text', '编码已修复');
    await waitUntil(() => s.named('list_playlist_songs').length === 2);
    await waitUntil(async () => (await s.page.$('.detail-header .refresh-btn:not([disabled])')) !== null);
    assert.equal(await textOf(s.page, '.notice-text'), '编码已修复');
    await rightClick(s.page, await tr(1), 200, 200);
    await menuItem(s.page, '修复编码');
    await waitText(s.page, '.notice-text', '修复失败：USB transport error: x');
    assert.equal(s.named('list_playlist_songs').length, 2);
    assert.equal(s.named('delete_song').length, 0);
    await (await tr(1)).click({ count: 2 });
    await waitUntil(() => s.named('play_song').length === 1);
    assert.deepEqual(s.named('play_song')[0].args, { fileNo: 2, memUnit: 1, listed: { name: 'D:\\赛马.mp3', title: '', size: 4232103 } });

    await s.page.click('.back-btn');
    await waitText(s.page, '.filter-count', '1 / 5');
    assert.equal(await s.page.$eval('.filter-search', (el) => el.value), '经典');
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除 (1)');
    assert.equal(s.named('list_playlists').filter((c) => c.args.memUnit === 0).length >= 1, true);
    await s.page.close();
  });

  test('a failing load shows its notice over an empty playlist', async () => {
    const s = await openPlaylists({ list_playlist_songs: fail('parse error: bad FIDL') });
    await waitText(s.page, '.filter-count', '5 / 5');
    await (await row(s.page, 1)).click({ count: 2 });
    await waitText(s.page, '.notice-text', '加载歌单内容失败: parse error: bad FIDL');
    await waitText(s.page, '.empty-text', '歌单为空');
    assert.equal(await textOf(s.page, '.count-badge'), '0 首');
    await s.page.close();
  });
});
