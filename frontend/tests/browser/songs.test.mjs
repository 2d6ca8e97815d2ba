import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSession, clickText, fail, hold, nextTurn, screenshot, textOf, waitText, waitUntil } from './harness.mjs';
import {
  deleteOutcomes,
  listedRef,
  menuItem,
  NO_SD,
  openSongs as openSongsAt,
  refreshAfterUnplug,
  rightClick,
  rowByTitle,
  rowTexts,
  shown,
  song,
  typeTitle,
  UNIT_0,
  UNIT_1,
} from './song_fixture.mjs';

const openSongs = (extra) => openSongsAt(env.browser, env.url, extra);

const env = browserSession();

describe('songs view', () => {
  test('rows of both units with their cells; player texts stay text; search and count', async () => {
    const s = await openSongs();
    await waitText(s.page, '.filter-count', '5 / 5');
    assert.deepEqual(await s.page.$$eval('.song-table th', (els) => els.map((e) => e.textContent)), ['标题', '时长', '大小', '比特率', '存储']);
    assert.deepEqual(await rowTexts(s.page), [
      ['(无标题)', '3:05', '4.0MB', '192kbps', '内置'],
      ['<b>粗体</b><img src=x onerror="window.__owned=1">', '3:05', '4.0MB', '192kbps', '内置'],
      ['南方的风', '3:05', '4.0MB', '192kbps', '内置'],
      ['赛马', '—', '512B', '—', '内置'],
      ['Highway Lights', '3:05', '4.0MB', '320kbps', 'SD 卡'],
    ]);
    assert.equal(await s.page.$$eval('.song-table b, .song-table img', (els) => els.length), 0);
    assert.equal(await s.page.evaluate(() => window.__owned), undefined);
    assert.deepEqual(await s.page.$$eval('.song-table .mem-badge', (els) => els.map((e) => e.className)).then((c) => [...new Set(c)]), [
      'mem-badge mem-0',
      'mem-badge mem-1',
    ]);
    assert.deepEqual(
      s.named('list_songs').map((c) => c.args),
      [{ memUnit: 0 }, { memUnit: 1 }],
    );
    await screenshot(s.page, 'songs-view');

    // the stored name takes part in the search; case does not matter
    await s.page.type('.filter-search', 'MP3');
    await waitText(s.page, '.filter-count', '4 / 5');
    await s.page.click('.filter-search', { clickCount: 3 });
    await s.page.keyboard.type('   ');
    await waitText(s.page, '.filter-count', '5 / 5');
    await s.page.type('.filter-search', 'zzz');
    await waitText(s.page, '.empty-text', '无匹配项');
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('a player without an SD card gives no card rows and no notice; a failed load of either unit says why', async () => {
    const s = await openSongs({ list_songs: (a) => (a.memUnit === 0 ? UNIT_0.slice(0, 1) : fail(NO_SD)) });
    await waitText(s.page, '.filter-count', '1 / 1');
    assert.equal(await s.page.$('.notice-toast'), null);
    await s.page.close();

    // after an unplug, "刷新" keeps the rows it had instead of showing an empty player
    let unplugged = false;
    const t = await openSongs({ list_songs: (a) => (unplugged ? fail('设备未连接') : a.memUnit === 0 ? UNIT_0 : UNIT_1) });
    await refreshAfterUnplug(t.page, () => (unplugged = true), 5);
    await t.page.close();

    const u = await openSongs({ list_songs: fail('设备未连接') });
    await waitText(u.page, '.notice-text', '加载失败：设备未连接');
    assert.equal(await textOf(u.page, '.filter-count'), '0 / 0');
    await u.page.close();

    // a card that fails to list is no absent card: the rows it had stay, and the failure shows
    const GONE = 'USB transport error: bulk_in: LIBUSB_ERROR_NO_DEVICE';
    let cardFails = false;
    const v = await openSongs({ list_songs: (a) => (a.memUnit === 0 ? UNIT_0 : cardFails ? fail(GONE) : UNIT_1) });
    await refreshAfterUnplug(v.page, () => (cardFails = true), 5, GONE);
    await v.page.close();
  });

  test('clicks, shift ranges, double click and the arrow keys', async () => {
    const s = await openSongs();
    await waitText(s.page, '.filter-count', '5 / 5');
    const classes = () => s.page.$$eval('.song-table tbody tr', (rows) => rows.map((r) => r.className));
    const rows = () => s.page.$$('.song-table tbody tr');
    // shift without an anchor toggles and sets the anchor
    await s.page.keyboard.down('Shift');
    await (await rows())[1].click();
    await s.page.keyboard.up('Shift');
    assert.deepEqual(await classes(), ['', 'active checked', '', '', '']);
    await s.page.keyboard.down('Shift');
    await (await rows())[3].click();
    await s.page.keyboard.up('Shift');
    assert.deepEqual(await classes(), ['', 'checked', 'checked', 'active checked', '']);
    await (await rows())[2].click();
    assert.deepEqual(await classes(), ['', 'checked', 'active', 'checked', '']);
    await waitText(s.page, '.batch-btn.danger', '删除 (2)');
    await s.page.keyboard.press('ArrowDown');
    await s.page.keyboard.press('ArrowDown');
    await s.page.keyboard.press('ArrowDown');
    assert.deepEqual(await classes(), ['', 'checked', '', 'checked', 'active']);
    // a double click plays the row and leaves it unselected: its two clicks toggle it on and off
    await (await rows())[0].click({ count: 2 });
    await waitUntil(() => s.named('play_song').length === 1);
    assert.deepEqual(s.named('play_song')[0].args, { fileNo: 3, memUnit: 0, listed: shown(UNIT_0[2]) });
    await clickText(s.page, '.batch-btn', '全选');
    await waitText(s.page, '.batch-btn.danger', '删除 (5)');
    await clickText(s.page, '.batch-btn', '清空');
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除');
    await s.page.close();
  });
});

describe('context menu', () => {
  test('placed inside the window, moved by another right click, closed by Escape and clicks', async () => {
    const s = await openSongs();
    await waitText(s.page, '.filter-count', '5 / 5');
    const row = await rowByTitle(s.page, '南方的风');
    const prevented = await rightClick(s.page, row, 1000, 700);
    assert.equal(prevented, false, 'the web view menu is suppressed');
    await s.page.waitForSelector('.context-menu');
    const place = () => s.page.$eval('.context-menu', (el) => [el.style.left, el.style.top]);
    assert.deepEqual(await place(), ['824px', '440px']);
    assert.deepEqual(await s.page.$$eval('.context-menu > *', (els) => els.map((e) => e.textContent || e.className)), [
      '播放试听',
      '加入歌单',
      '详细信息',
      'context-menu-sep',
      '重命名',
      '下载到本地',
      '修复编码',
      'context-menu-sep',
      '删除',
    ]);
    await screenshot(s.page, 'songs-context-menu');
    await nextTurn(s.page);
    await rightClick(s.page, await rowByTitle(s.page, '赛马'), 100, 100);
    await waitUntil(async () => (await place())[0] === '100px');
    assert.deepEqual(await place(), ['100px', '100px']);
    await nextTurn(s.page);
    await s.page.keyboard.press('Escape');
    await waitUntil(async () => (await s.page.$('.context-menu')) === null);

    // a click on a row closes the menu and acts on the row
    await rightClick(s.page, row, 300, 300);
    await nextTurn(s.page);
    await (await rowByTitle(s.page, '南方的风')).click();
    await waitUntil(async () => (await s.page.$('.context-menu')) === null);
    assert.match(await (await rowByTitle(s.page, '南方的风')).evaluate((el) => el.className), /checked/);

    // an item acts, then the menu closes; the download item sends nothing
    await rightClick(s.page, await rowByTitle(s.page, '赛马'), 300, 300);
    await menuItem(s.page, '下载到本地');
    await waitText(s.page, '.notice-text', '下载功能：请用 赛马.mp3');
    assert.equal(await s.page.$('.context-menu'), null);
    assert.equal(s.named('download_song').length, 0);
    await s.page.close();
  });
});

describe('rename dialog', () => {
  test('texts, the empty-title refusal, a failure that keeps it open, then success and a reload', async () => {
    let renames = 0;
    // the player answers the title it stored: the third rename's was too long for the record
    const s = await openSongs({
      rename_song: (args) => (++renames === 1 ? fail('device error: rewrite failed') : renames === 2 ? args.newTitle : args.newTitle.slice(0, 4)),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await rightClick(s.page, await rowByTitle(s.page, '南方的风'), 200, 200);
    await menuItem(s.page, '重命名');
    await s.page.waitForSelector('.rename-modal');
    assert.equal(await textOf(s.page, '.rename-modal h3'), '重命名');
    assert.equal(await textOf(s.page, '.rename-original'), '原始标题：南方的风');
    assert.equal(await s.page.$eval('.rename-input', (el) => el.placeholder), '输入新的歌曲标题');
    await waitUntil(() => s.page.$eval('.rename-input', (el) => document.activeElement === el && el.selectionEnd - el.selectionStart === 4));
    await screenshot(s.page, 'songs-rename-dialog');
    const confirmDisabled = () => s.page.$$eval('.rename-modal .modal-footer button', (els) => els.map((e) => [e.textContent, e.disabled]));
    assert.deepEqual(await confirmDisabled(), [
      ['取消', false],
      ['确认', false],
    ]);
    await s.page.keyboard.type('   ');
    assert.deepEqual(await confirmDisabled(), [
      ['取消', false],
      ['确认', true],
    ]);
    await s.page.keyboard.press('Enter');
    await waitText(s.page, '.notice-text', '标题不能为空');
    assert.equal(s.named('rename_song').length, 0);

    await s.page.$eval('.rename-input', (el) => el.select());
    await s.page.keyboard.type('  Nan Fang  ');
    await clickText(s.page, '.rename-modal .modal-btn', '确认');
    await waitText(s.page, '.notice-text', '重命名失败：device error: rewrite failed');
    assert.equal(await s.page.$eval('.rename-input', (el) => el.value), '  Nan Fang  ');
    const loads = s.named('list_songs').length;
    await clickText(s.page, '.rename-modal .modal-btn', '确认');
    await waitText(s.page, '.notice-text', '已重命名');
    await waitUntil(async () => (await s.page.$('.rename-modal')) === null);
    assert.deepEqual(
      s.named('rename_song').map((c) => c.args),
      [
        { fileNo: 1, memUnit: 0, newTitle: 'Nan Fang', listed: shown(UNIT_0[0]) },
        { fileNo: 1, memUnit: 0, newTitle: 'Nan Fang', listed: shown(UNIT_0[0]) },
      ],
    );
    await waitUntil(() => s.named('list_songs').length === loads + 2);

    await rightClick(s.page, await rowByTitle(s.page, '赛马'), 200, 200);
    await menuItem(s.page, '重命名');
    await s.page.waitForSelector('.rename-modal');
    await typeTitle(s.page, '赛马 (Live at a very long place)');
    await clickText(s.page, '.rename-modal .modal-btn', '确认');
    await waitText(s.page, '.notice-text', '已重命名：标题超出播放器能存的 64 字节，存为「赛马 (」');
    await s.page.close();
  });

  test('an untitled song starts empty; an unchanged title closes without a command; the overlay closes', async () => {
    const s = await openSongs();
    await waitText(s.page, '.filter-count', '5 / 5');
    await rightClick(s.page, await rowByTitle(s.page, '(无标题)'), 200, 200);
    await menuItem(s.page, '重命名');
    await s.page.waitForSelector('.rename-modal');
    assert.equal(await textOf(s.page, '.rename-original-value'), '(无标题)');
    assert.equal(await s.page.$eval('.rename-input', (el) => el.value), '');
    await s.page.mouse.click(20, 400);
    await waitUntil(async () => (await s.page.$('.rename-modal')) === null);

    await rightClick(s.page, await rowByTitle(s.page, '赛马'), 200, 200);
    await menuItem(s.page, '重命名');
    await s.page.waitForSelector('.rename-modal');
    assert.equal(await s.page.$eval('.rename-input', (el) => el.value), '赛马');
    await clickText(s.page, '.rename-modal .modal-btn', '确认');
    await waitUntil(async () => (await s.page.$('.rename-modal')) === null);
    assert.equal(s.named('rename_song').length, 0);
    await s.page.close();
  });
});

describe('confirm dialog', () => {
  test('single delete and repair: texts, danger and primary looks, Escape, Enter, failures', async () => {
    let deletes = 0;
    const s = await openSongs({
      delete_song: () => (++deletes === 1 ? fail('file not found: fileNo=1') : null),
      repair_song_encoding: fail('USB transport error: timeout'),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    const ask = async (title, item) => {
      await rightClick(s.page, await rowByTitle(s.page, title), 200, 200);
      await menuItem(s.page, item);
      await s.page.waitForSelector('.confirm-card');
    };
    const card = () =>
      s.page.$eval('.confirm-card', (el) => [
        el.querySelector('.confirm-title').textContent,
        el.querySelector('.confirm-message').textContent,
        [...el.querySelectorAll('button')].map((b) => [b.textContent, b.className, getComputedStyle(b).backgroundColor]),
      ]);
    await ask('南方的风', '删除');
    assert.deepEqual(await card(), [
      '删除歌曲',
      '确认删除 "南方的风"？此操作不可撤销。',
      [
        ['取消', 'confirm-btn cancel', 'rgb(236, 238, 242)'],
        ['确认', 'confirm-btn danger', 'rgb(217, 67, 67)'],
      ],
    ]);
    await screenshot(s.page, 'songs-confirm-delete');
    // a click beside the card changes nothing; Escape cancels
    await s.page.mouse.click(20, 400);
    assert.notEqual(await s.page.$('.confirm-card'), null);
    await s.page.keyboard.press('Escape');
    await waitUntil(async () => (await s.page.$('.confirm-card')) === null);
    assert.equal(s.named('delete_song').length, 0);

    await ask('南方的风', '删除');
    await s.page.keyboard.press('Enter');
    await waitText(s.page, '.notice-text', '删除失败: file not found: fileNo=1');
    const loads = s.named('list_songs').length;
    await ask('南方的风', '删除');
    await clickText(s.page, '.confirm-btn', '确认');
    await waitText(s.page, '.notice-text', '删除成功');
    await waitUntil(() => s.named('list_songs').length === loads + 2);
    assert.deepEqual(s.named('delete_song').at(-1).args, { fileNo: 1, memUnit: 0, listed: shown(UNIT_0[0]) });

    await ask('赛马', '修复编码');
    assert.deepEqual(await card(), [
      '修复编码',
      '将修复 "赛马" 的中文编码。继续？',
      [
        ['取消', 'confirm-btn cancel', 'rgb(236, 238, 242)'],
        ['确认', 'confirm-btn primary', 'rgb(57, 197, 187)'],
      ],
    ]);
    await clickText(s.page, '.confirm-btn', '确认');
    await waitText(s.page, '.notice-text', '修复失败：USB transport error: timeout');
    assert.deepEqual(s.named('repair_song_encoding')[0].args, { fileNo: 2, memUnit: 0, listed: shown(UNIT_0[1]) });
    await s.page.close();
  });
});

describe('a double click on a dialog button', () => {
  // the button's second click lands where the dialog was: on a row, which a click selects and a double click plays
  test('acts once and never reaches the row behind the closed dialog', async () => {
    const many = Array.from({ length: 40 }, (_, i) => song(i + 1, `歌${i + 1}`, `D:\\s${i + 1}.mp3`));
    const s = await openSongs({ list_songs: (a) => (a.memUnit === 0 ? many : []) });
    await waitText(s.page, '.filter-count', '40 / 40');
    const cases = [
      ['删除', '.confirm-btn.danger'],
      ['重命名', '.rename-modal .modal-footer .modal-btn:not(.primary)'],
    ];
    for (const [item, button] of cases) {
      await rightClick(s.page, await rowByTitle(s.page, '歌1'), 200, 200);
      await menuItem(s.page, item);
      const at = await (await s.page.waitForSelector(button)).boundingBox();
      const x = at.x + at.width / 2;
      const y = at.y + at.height / 2;
      await s.page.mouse.click(x, y, { count: 2 });
      await nextTurn(s.page);
      assert.equal(await s.page.$(button), null, item);
      assert.ok(await s.page.evaluate((x, y) => !!document.elementFromPoint(x, y).closest('.song-table tbody tr'), x, y), `${item}: a row is under the button`);
      await nextTurn(s.page);
      assert.deepEqual(await s.page.$$eval('.song-table tbody tr.checked', (rows) => rows.length), 0, item);
      assert.equal(s.named('play_song').length, 0, item);
      assert.equal(await s.page.$('.player-bar'), null, item);
    }
    await waitText(s.page, '.notice-text', '删除成功');
    assert.deepEqual(
      s.named('delete_song').map((c) => c.args),
      [{ fileNo: 1, memUnit: 0, listed: shown(many[0]) }],
    );
    await s.page.close();
  });
});

describe('the storage bar', () => {
  // the bar shows the free room of the internal memory; each step frees a megabyte more on the player
  test('is read again after each change the songs view makes, and by its 刷新', async () => {
    let free = 10;
    const record = { mem_unit: 0, present: true, size: 64 * 1048576, size_formatted: '64 MB' };
    const s = await openSongs({
      get_storage: (a) => (a.memUnit === 0 ? { ...record, free: free * 1048576, used: (64 - free) * 1048576 } : fail(NO_SD)),
      preview_slug: [{ file_no: 1, mem_unit: 0, original: '南方的风', new_title: 'Nan-Fang-De-Feng', changed: true }],
      batch_slug_songs: [{ file_no: 1, mem_unit: 0, success: true, original: '南方的风', new_title: 'Nan-Fang-De-Feng', error: '', result: 'changed' }],
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    const ask = async (item) => {
      await rightClick(s.page, await rowByTitle(s.page, '南方的风'), 200, 200);
      await menuItem(s.page, item);
    };
    const steps = [
      // a change made through the share shows at the next 刷新
      ['刷新', () => clickText(s.page, '.batch-btn', '刷新')],
      [
        'delete',
        async () => {
          await ask('删除');
          await clickText(s.page, '.confirm-btn', '确认');
        },
      ],
      [
        'batch delete',
        async () => {
          await (await rowByTitle(s.page, '南方的风')).click();
          await clickText(s.page, '.batch-btn.danger', '删除 (1)');
          await clickText(s.page, '.confirm-btn', '确认');
        },
      ],
      [
        'rename',
        async () => {
          await ask('重命名');
          await typeTitle(s.page, 'Nan Fang');
          await clickText(s.page, '.rename-modal .modal-btn', '确认');
        },
      ],
      [
        'repair',
        async () => {
          await ask('修复编码');
          await clickText(s.page, '.confirm-btn', '确认');
        },
      ],
      [
        'title batch',
        async () => {
          await (await rowByTitle(s.page, '南方的风')).click();
          await clickText(s.page, '.batch-btn', '更多');
          await clickText(s.page, '.batch-more-item', '转拼音');
          await clickText(s.page, '.modal-btn', '确认执行（1 项）');
          await s.page.waitForSelector('.batch-result-success');
          await clickText(s.page, '.modal-btn', '关闭');
        },
      ],
    ];
    for (const [name, step] of steps) {
      free++;
      await step();
      await waitText(s.page, '.storage-status-bar', `${free}.0MB / 64.0MB`).catch(() => {
        throw new Error(`the bar was not read again after: ${name}`);
      });
    }
    await s.page.close();
  });
});

describe('batch delete and the selection after a reload', () => {
  test('counts failures, empties the selection and reloads', async () => {
    const s = await openSongs({ delete_song: deleteOutcomes((x) => (x.fileNo === 2 ? 'device error: busy' : null)) });
    await waitText(s.page, '.filter-count', '5 / 5');
    for (const t of ['南方的风', '赛马', 'Highway Lights']) await (await rowByTitle(s.page, t)).click();
    await clickText(s.page, '.batch-btn', '删除 (3)');
    await s.page.waitForSelector('.confirm-card');
    assert.equal(await textOf(s.page, '.confirm-message'), '确认删除选中的 3 首歌曲？此操作不可撤销。');
    assert.equal(await textOf(s.page, '.confirm-title'), '批量删除歌曲');
    await clickText(s.page, '.confirm-btn', '确认');
    await waitText(s.page, '.notice-text', '删除完成：成功 2 项，失败 1 项\ndevice error: busy');
    // one call for all of them, each as the list showed it
    assert.deepEqual(
      s.named('delete_song').map((c) => c.args),
      [{ songs: [listedRef(UNIT_0[0], 0), listedRef(UNIT_0[1], 0), listedRef(UNIT_1[0], 1)] }],
    );
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除');
    await s.page.close();
  });

  test('keys of songs that are gone leave the selection, so a reused number is never deleted', async () => {
    let unit0 = UNIT_0;
    const s = await openSongs({ list_songs: (a) => (a.memUnit === 0 ? unit0 : []) });
    await waitText(s.page, '.filter-count', '4 / 4');
    await (await rowByTitle(s.page, '南方的风')).click();
    await (await rowByTitle(s.page, '赛马')).click();
    await waitText(s.page, '.batch-btn.danger', '删除 (2)');
    // 赛马 (0:2) is deleted elsewhere; a reload drops its key
    unit0 = UNIT_0.filter((x) => x.file_no !== 2);
    await clickText(s.page, '.batch-btn', '刷新');
    await waitText(s.page, '.filter-count', '3 / 3');
    await waitText(s.page, '.batch-btn.danger', '删除 (1)');
    // an upload reuses number 2 for another song: it comes back unselected
    unit0 = [...unit0, song(2, '新歌', 'D:\\new.mp3')];
    await clickText(s.page, '.batch-btn', '刷新');
    await waitText(s.page, '.filter-count', '4 / 4');
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除 (1)');
    assert.equal(await (await rowByTitle(s.page, '新歌')).evaluate((el) => el.className), '');
    await clickText(s.page, '.batch-btn', '删除 (1)');
    await clickText(s.page, '.confirm-btn', '确认');
    await waitText(s.page, '.notice-text', '删除完成：成功 1 项');
    assert.deepEqual(
      s.named('delete_song').map((c) => c.args),
      [{ songs: [listedRef(UNIT_0[0], 0)] }],
    );
    await s.page.close();
  });
});

describe('a batch delete in progress', () => {
  test('locks 删除 and the selection, shows n / N, and tells its counts though the player is gone by then', async () => {
    const answer = hold();
    let unplugged = false;
    const storage = (a) => ({ mem_unit: a.memUnit, present: true, size: 16 << 20, used: 10 << 20, free: 6 << 20, size_formatted: '' });
    const s = await openSongs({
      delete_song: answer,
      list_songs: (a) => (unplugged ? fail('设备未连接') : a.memUnit === 0 ? UNIT_0 : UNIT_1),
      get_storage: (a) => (unplugged ? fail('设备未连接') : storage(a)),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await s.page.click('.batch-btn.refresh');
    await waitText(s.page, '.storage-status-value', '6.0MB / 16.0MB');
    for (const t of ['南方的风', '赛马', 'Highway Lights']) await (await rowByTitle(s.page, t)).click();
    await clickText(s.page, '.batch-btn', '删除 (3)');
    await clickText(s.page, '.confirm-btn', '确认');
    await waitText(s.page, '.batch-progress', '删除中 0 / 3');
    await s.emit('delete-progress', { current: 2, total: 3 });
    await waitText(s.page, '.batch-progress', '删除中 2 / 3');
    await screenshot(s.page, 'songs-batch-delete-progress');

    const disabled = () => s.page.$$eval('.batch-toolbar > .batch-btn', (els) => Object.fromEntries(els.map((e) => [e.textContent, e.disabled])));
    assert.deepEqual(await disabled(), { 全选: true, 清空: true, '删除 (3)': true, '加入歌单 (3)': true, 刷新: true });
    await (await rowByTitle(s.page, '(无标题)')).click();
    await (await rowByTitle(s.page, '南方的风')).click();
    await nextTurn(s.page);
    assert.equal(await s.page.$$eval('.song-table tbody tr.checked', (rows) => rows.length), 3);
    assert.equal(s.named('delete_song').length, 1);

    unplugged = true;
    answer.release([
      { file_no: 1, mem_unit: 0, success: true, error: '', result: 'changed' },
      { file_no: 2, mem_unit: 0, success: true, error: '', result: 'changed' },
      // its delete was on the wire when the player went: gone or not, it is counted apart
      { file_no: 1, mem_unit: 1, success: false, error: '设备已断开，结果未知', result: 'unknown' },
    ]);
    await waitText(s.page, '.notice-text', '删除完成：成功 2 项，结果未知 1 项\n加载失败：设备未连接');
    // the list cannot be read again: the two songs the player confirmed deleted leave it all the
    // same, and their room shows as free (4.0 MB and 512 bytes of the internal memory)
    await waitText(s.page, '.filter-count', '3 / 3');
    assert.deepEqual(
      (await rowTexts(s.page)).map((r) => r[0]),
      ['(无标题)', '<b>粗体</b><img src=x onerror="window.__owned=1">', 'Highway Lights'],
    );
    await waitText(s.page, '.storage-status-value', '10.0MB / 16.0MB');
    assert.equal(await s.page.$('.batch-progress'), null);
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除');
    await s.page.close();
  });
});

describe('a song that changed since it was listed', () => {
  const CHANGED = '播放器上的这首歌曲已变更（内置存储，编号 1）';
  // each change of one song: how it is started, and the notice it gives when refused
  const cases = [
    ['删除', 'delete_song', '删除失败: '],
    ['修复编码', 'repair_song_encoding', '修复失败：'],
    ['重命名', 'rename_song', '重命名失败：'],
  ];
  for (const [item, cmd, prefix] of cases) {
    test(`${item}: sends what the list showed; a refusal lists again and says why`, async () => {
      const s = await openSongs({ [cmd]: fail(CHANGED) });
      await waitText(s.page, '.filter-count', '5 / 5');
      const loads = s.named('list_songs').length;
      await rightClick(s.page, await rowByTitle(s.page, '南方的风'), 200, 200);
      await menuItem(s.page, item);
      if (item === '重命名') {
        await typeTitle(s.page, 'Nan Fang');
      }
      await clickText(s.page, '.confirm-btn, .rename-modal .modal-btn', '确认');
      await waitText(s.page, '.notice-text', prefix + CHANGED);
      assert.deepEqual(s.named(cmd)[0].args.listed, shown(UNIT_0[0]));
      await waitUntil(() => s.named('list_songs').length === loads + 2);
      assert.equal(await s.page.$('.rename-modal'), null);
      await s.page.close();
    });
  }
});

describe('playlist picker', () => {
  const PLAYLISTS = (a) =>
    a.memUnit === 0
      ? [
          { file_no: 5, size: 2048, name: 'D:\\list001.pls', title: '华语经典', mem_unit: 0 },
          { file_no: 6, size: 100, name: '', title: '', mem_unit: 0 },
        ]
      : [{ file_no: 1, size: 3000000, name: 'D:\\rock.PLS', title: '', mem_unit: 1 }];

  test('lists the cache of both units, adds every chosen song in one call and reports the counts', async () => {
    const s = await openSongs({ list_playlists: PLAYLISTS, add_song_to_playlist: deleteOutcomes((x) => (x.fileNo === 4 ? 'x' : null)) });
    await waitText(s.page, '.filter-count', '5 / 5');
    await (await rowByTitle(s.page, '南方的风')).click();
    await (await rowByTitle(s.page, 'Highway Lights')).click();
    await clickText(s.page, '.batch-btn', '加入歌单 (2)');
    await s.page.waitForSelector('.modal-content .song-table');
    assert.equal(await textOf(s.page, '.modal-header h3'), '选择目标歌单');
    await waitUntil(async () => (await s.page.$$('.modal-content .song-table tbody tr')).length === 3);
    assert.deepEqual(
      await s.page.$$eval('.modal-content .song-table tbody tr', (rows) => rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent))),
      [
        ['华语经典', '2.0KB', '内置'],
        ['(未命名)', '100B', '内置'],
        ['rock', '2.9MB', 'SD 卡'],
      ],
    );
    assert.deepEqual(await s.page.$$eval('.modal-footer button', (els) => els.map((e) => [e.textContent, e.className])), [
      ['刷新歌单', 'modal-btn refresh'],
      ['取消', 'modal-btn'],
    ]);
    await screenshot(s.page, 'songs-playlist-picker');
    await clickText(s.page, '.modal-content .song-table td', 'rock');
    await waitText(s.page, '.notice-text', '加入歌单完成：成功 2 项');
    assert.equal(await s.page.$('.modal-content'), null);
    assert.deepEqual(
      s.named('add_song_to_playlist').map((c) => c.args),
      [{ songs: [listedRef(UNIT_0[0], 0), listedRef(UNIT_1[0], 1)], playlistFileNo: 1, playlistMemUnit: 1, listedPlaylist: { name: 'D:\\rock.PLS' } }],
    );
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除');

    // from the menu: only that song, and the earlier selection is emptied as well
    await (await rowByTitle(s.page, '赛马')).click();
    await rightClick(s.page, await rowByTitle(s.page, '<b>粗体</b><img src=x onerror="window.__owned=1">'), 200, 200);
    await menuItem(s.page, '加入歌单');
    await clickText(s.page, '.modal-content .song-table td', '华语经典');
    await waitText(s.page, '.notice-text', '加入歌单完成：成功 0 项，失败 1 项\nx');
    assert.deepEqual(s.named('add_song_to_playlist').at(-1).args, {
      songs: [listedRef(UNIT_0[3], 0)],
      playlistFileNo: 5,
      playlistMemUnit: 0,
      listedPlaylist: { name: 'D:\\list001.pls' },
    });
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除');
    await s.page.close();
  });

  test('while the add runs 加入歌单 is locked, here and in the menu, and shows n / N', async () => {
    const answer = hold();
    const s = await openSongs({ list_playlists: PLAYLISTS, add_song_to_playlist: answer });
    await waitText(s.page, '.filter-count', '5 / 5');
    for (const t of ['南方的风', '赛马', 'Highway Lights']) await (await rowByTitle(s.page, t)).click();
    await clickText(s.page, '.batch-btn', '加入歌单 (3)');
    await waitUntil(async () => (await s.page.$$('.modal-content .song-table tbody tr')).length === 3);
    await clickText(s.page, '.modal-content .song-table td', '华语经典');
    await waitText(s.page, '.batch-progress', '加入歌单中 0 / 3');
    await s.emit('playlist-add-progress', { current: 3, total: 3 });
    await waitText(s.page, '.batch-progress', '加入歌单中 3 / 3');
    await screenshot(s.page, 'songs-playlist-add-progress');
    const disabled = () => s.page.$$eval('.batch-toolbar > .batch-btn', (els) => Object.fromEntries(els.map((e) => [e.textContent, e.disabled])));
    assert.equal((await disabled())['加入歌单 (3)'], true);
    await rightClick(s.page, await rowByTitle(s.page, '赛马'), 200, 200);
    await menuItem(s.page, '加入歌单');
    await nextTurn(s.page);
    assert.equal(await s.page.$('.modal-content'), null);
    assert.equal(s.named('add_song_to_playlist').length, 1);

    // the playlist's number holds another file by now: the playlists are listed again
    const loads = s.named('list_playlists').length;
    const CHANGED = '播放器上的这个歌单已变更（内置存储，编号 5）';
    answer.release(
      s.named('add_song_to_playlist')[0].args.songs.map((x) => ({ file_no: x.fileNo, mem_unit: x.memUnit, success: false, error: CHANGED, result: 'failed' })),
    );
    await waitText(s.page, '.notice-text', `加入歌单完成：成功 0 项，失败 3 项\n${CHANGED}`);
    await waitUntil(() => s.named('list_playlists').length === loads + 2);
    assert.equal(await s.page.$('.batch-progress'), null);
    assert.equal((await disabled())['加入歌单'], true);
    await s.page.close();
  });

  test('an add the player cut short keeps its report on screen until closed', async () => {
    const GONE = '设备未连接';
    const s = await openSongs({
      list_playlists: PLAYLISTS,
      add_song_to_playlist: (a) =>
        a.songs.map((x, i) => ({
          file_no: x.fileNo,
          mem_unit: x.memUnit,
          success: i === 0,
          error: i === 0 ? '' : GONE,
          result: i === 0 ? 'changed' : 'not_tried',
        })),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    for (const t of ['南方的风', '赛马', 'Highway Lights']) await (await rowByTitle(s.page, t)).click();
    await clickText(s.page, '.batch-btn', '加入歌单 (3)');
    await waitUntil(async () => (await s.page.$$('.modal-content .song-table tbody tr')).length === 3);
    await clickText(s.page, '.modal-content .song-table td', '华语经典');
    await waitText(s.page, '.batch-report', '设备已断开：加入 1 项，失败 0 项，未执行 2 项');
    // the notice beside it counts the same songs
    await waitText(s.page, '.notice-text', '加入歌单完成：成功 1 项，未执行 2 项\n设备未连接');
    await s.page.close();
  });

  // the player went during the third delete: the first went, the second lost its entries and
  // stayed, the third may be gone, the fourth was never touched
  test('a delete the player cut short tells kept songs apart from those never touched', async () => {
    const KEPT = '已从歌单移除，但删除歌曲失败: 设备未连接';
    const results = [
      ['changed', ''],
      ['failed', KEPT],
      ['unknown', '设备已断开，结果未知'],
      ['not_tried', '设备未连接'],
    ];
    const s = await openSongs({
      delete_song: (a) => a.songs.map((x, i) => ({ file_no: x.fileNo, mem_unit: x.memUnit, success: i === 0, error: results[i][1], result: results[i][0] })),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    for (const t of ['南方的风', '赛马', 'Highway Lights', '(无标题)']) await (await rowByTitle(s.page, t)).click();
    await clickText(s.page, '.batch-btn', '删除 (4)');
    await clickText(s.page, '.confirm-btn', '确认');
    await waitText(s.page, '.batch-report', '设备已断开：删除 1 项，失败 1 项，未执行 1 项，结果未知 1 项');
    await waitText(s.page, '.notice-text', `删除完成：成功 1 项，失败 1 项，未执行 1 项，结果未知 1 项\n${KEPT}`);
    await s.page.close();
  });

  test('an empty cache shows its text; refresh reloads the cache; the overlay adds nothing', async () => {
    const s = await openSongs({ list_playlists: [] });
    await waitText(s.page, '.filter-count', '5 / 5');
    await waitUntil(() => s.named('list_playlists').length >= 4);
    await (await rowByTitle(s.page, '南方的风')).click();
    await clickText(s.page, '.batch-btn', '加入歌单 (1)');
    await waitText(s.page, '.modal-body .empty-text', '暂无歌单，请先创建');
    const before = s.named('list_playlists').length;
    await clickText(s.page, '.modal-btn', '刷新歌单');
    await waitUntil(() => s.named('list_playlists').length === before + 2);
    await s.page.mouse.click(20, 400);
    await waitUntil(async () => (await s.page.$('.modal-content')) === null);
    assert.equal(s.named('add_song_to_playlist').length, 0);
    await s.page.close();
  });
});
