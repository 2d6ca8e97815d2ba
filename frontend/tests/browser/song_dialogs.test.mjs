import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSession, clickText, fail, hold, screenshot, textOf, waitText, waitUntil } from './harness.mjs';
import { menuItem, openSongs as openSongsAt, rightClick, rowByTitle, shown, song, UNIT_0 } from './song_fixture.mjs';

const env = browserSession();
const openSongs = (extra) => openSongsAt(env.browser, env.url, extra);

const preview = (file_no, original, new_title, changed, mem_unit = 0) => ({ file_no, mem_unit, original, new_title, changed });
const outcome = (file_no, success, original, error = '') => ({
  file_no,
  mem_unit: 0,
  success,
  original,
  new_title: original + '!',
  error,
  result: success ? 'changed' : 'failed',
});
const dialog = (page) =>
  page.$eval('.batch-preview-modal', (el) => ({
    title: el.querySelector('h3').textContent,
    close: !!el.querySelector('.modal-close'),
    body: el.querySelector('.modal-body').innerText,
    buttons: [...el.querySelectorAll('.modal-footer button')].map((b) => [b.textContent, b.disabled]),
  }));
const more = async (page, item) => {
  await clickText(page, '.batch-btn', '更多');
  await clickText(page, '.batch-more-item', item);
};

describe('batch dialog', () => {
  test('slug preview of the selection, a run driven by rename-progress, and its partial failure', async () => {
    const run = hold();
    const s = await openSongs({
      preview_slug: [preview(1, '南方的风', 'Nan-Fang-De-Feng', true), preview(2, '赛马', 'Sai-Ma', true), preview(9, 'ok', 'ok', false)],
      batch_slug_songs: run,
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await (await rowByTitle(s.page, '赛马')).click();
    await (await rowByTitle(s.page, '南方的风')).click();
    await more(s.page, '转拼音');
    await s.page.waitForSelector('.batch-preview-modal');
    assert.equal(await s.page.$('.batch-more-menu'), null, 'the menu closes first');
    // the untitled song goes as its bare file name, never "D:\赛马.mp3"
    assert.deepEqual(s.named('preview_slug')[0].args, {
      items: [
        { fileNo: 1, memUnit: 0, title: '南方的风' },
        { fileNo: 2, memUnit: 0, title: '赛马' },
      ],
    });
    assert.deepEqual(await dialog(s.page), {
      title: '转拼音（2 首歌曲）',
      close: true,
      body: [
        '将更改 2 项',
        '（跳过 1 项无需处理）',
        '南方的风',
        '改名后',
        'Nan-Fang-De-Feng',
        '赛马',
        '改名后',
        'Sai-Ma',
        '改名需下载、修改、重传整个文件（设备协议限制，无法只改头部），大文件较慢，请耐心等待进度反馈。',
      ].join('\n'),
      buttons: [
        ['取消', false],
        ['确认执行（2 项）', false],
      ],
    });
    await screenshot(s.page, 'songs-batch-preview');
    await clickText(s.page, '.modal-btn', '确认执行（2 项）');
    await waitText(s.page, '.batch-preview-modal h3', '正在转拼音…');
    assert.deepEqual(s.named('batch_slug_songs')[0].args, {
      items: [
        { fileNo: 1, memUnit: 0, title: '南方的风' },
        { fileNo: 2, memUnit: 0, title: '赛马' },
      ],
    });
    const bar = () => s.page.$eval('.batch-progress-bar-percent', (el) => [el.textContent, el.className, el.style.left]);
    assert.deepEqual(await dialog(s.page), { title: '正在转拼音…', close: false, body: '0 / 2\n0%\n下载\n·\n改名\n·\n上传', buttons: [] });
    assert.deepEqual(await bar(), ['0%', 'batch-progress-bar-percent outside', '0%']);
    await s.page.keyboard.press('Escape');
    await s.emit('rename-progress', { current: 1, total: 2, current_title: '（跳过）', phase: '转拼音' });
    await waitText(s.page, '.batch-progress-text', '1 / 2');
    assert.equal(await textOf(s.page, '.batch-progress-current'), '（跳过）');
    assert.deepEqual(await bar(), ['50%', 'batch-progress-bar-percent inside', '50%']);
    await screenshot(s.page, 'songs-batch-running');

    const loads = s.named('list_songs').length;
    // a song that needed no change is counted apart from the one changed
    run.release([
      outcome(1, true, '南方的风'),
      outcome(2, false, '赛马', 'device error: rewrite failed'),
      { ...outcome(3, true, 'Highway Lights', '无需转换'), result: 'unchanged' },
    ]);
    await s.page.waitForSelector('.batch-result-error');
    // the heading says the run is over, not that it goes on
    assert.deepEqual(await dialog(s.page), {
      title: '转拼音结果',
      close: true,
      body: '部分失败：更改 1 项，无需更改 1 项，失败 1 项\n赛马: device error: rewrite failed',
      buttons: [['关闭', false]],
    });
    assert.equal(await textOf(s.page, '.notice-text'), '转拼音有 1 项失败：\n赛马: device error: rewrite failed');
    assert.equal(s.named('list_songs').length, loads + 2);
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除');
    // an event after the run changes nothing
    await s.emit('rename-progress', { current: 2, total: 2, current_title: '', phase: '转拼音' });
    assert.equal(await s.page.$('.batch-progress-text'), null);
    await screenshot(s.page, 'songs-batch-done');
    await clickText(s.page, '.modal-btn', '关闭');
    await waitUntil(async () => (await s.page.$('.batch-preview-modal')) === null);
    await s.page.close();
  });

  test('strip of all songs: stop words from the stored settings, a rejected run keeps the selection', async () => {
    const s = await openSongs({
      preview_strip: [preview(1, 'a (Live)', 'a', true, 1), ...Array.from({ length: 52 }, (_, i) => preview(10 + i, `t${i}`, `u${i}`, true))],
      batch_strip_all_songs: fail('设备未连接'),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await s.page.evaluate(() => localStorage.setItem('sablo.settings', JSON.stringify({ custom_stop_words: ' Live \n\n官方 ' })));
    await (await rowByTitle(s.page, '赛马')).click();
    await more(s.page, '全部去词');
    await s.page.waitForSelector('.batch-preview-modal');
    assert.deepEqual(s.named('preview_strip')[0].args.customWords, ['Live', '官方']);
    assert.equal(s.named('preview_strip')[0].args.items.length, 5);
    assert.equal(await textOf(s.page, '.batch-preview-modal h3'), '全部去词（5 首歌曲）');
    assert.equal((await s.page.$$('.batch-preview-row')).length, 50);
    assert.equal(await textOf(s.page, '.batch-preview-more'), '…还有 3 项');
    await clickText(s.page, '.modal-btn', '确认执行（53 项）');
    await waitText(s.page, '.notice-text', '去词失败：设备未连接');
    assert.deepEqual(s.named('batch_strip_all_songs')[0].args, { customWords: ['Live', '官方'] });
    assert.deepEqual(await dialog(s.page).then((d) => [d.title, d.body]), ['去词（全部）结果', '操作失败：失败 5 项\n设备未连接']);
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除 (1)');
    await s.page.close();
  });

  // five songs, four of which need a change: the run counts the four its confirm named
  test('slug of all songs counts its progress in the songs it changes, as confirmed', async () => {
    const run = hold();
    const s = await openSongs({
      preview_slug: [
        preview(1, '南方的风', 'Nan-Fang-De-Feng', true),
        preview(2, '赛马', 'Sai-Ma', true),
        preview(3, 'ok', 'ok', false),
        preview(4, '晚风', 'Wan-Feng', true),
        preview(5, '阿里', 'A-Li', true),
      ],
      batch_slug_all_songs: run,
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await more(s.page, '全部转拼音');
    await clickText(s.page, '.modal-btn', '确认执行（4 项）');
    await waitText(s.page, '.batch-preview-modal h3', '正在转拼音（全部）…');
    assert.equal(await textOf(s.page, '.batch-progress-text'), '0 / 4');
    await s.emit('rename-progress', { current: 1, total: 4, current_title: '', phase: '转拼音' });
    await waitText(s.page, '.batch-progress-text', '1 / 4');
    run.release([]);
    await s.page.close();
  });

  test('repair of all songs: the scan, its empty and failed answers, and the repair preview', async () => {
    let scans = 0;
    const s = await openSongs({
      preview_repair_encoding: () => [[], fail('USB transport error: x'), [preview(2, '', '', true), preview(1, 'Ã©', 'Ã©', true, 1)]][scans++],
      repair_all_songs_encoding: [outcome(0, false, '', '列出 mem_unit 1 失败: x'), outcome(2, true, '')],
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await more(s.page, '修复所有编码');
    await waitText(s.page, '.notice-text', '编码检测完成：所有歌曲编码正常，无需修复');
    assert.equal(await s.page.$('.batch-preview-modal'), null);
    await more(s.page, '修复所有编码');
    await waitText(s.page, '.notice-text', '编码检测失败：USB transport error: x');
    assert.equal(await s.page.$('.batch-preview-modal'), null);
    await more(s.page, '修复所有编码');
    await s.page.waitForSelector('.batch-preview-modal');
    assert.deepEqual(await dialog(s.page), {
      title: '修复编码（2 首需修复）',
      close: true,
      body: '检测到 2 首编码错误\n[内置] (无标题)\n[SD] Ã©\n这些歌曲 bit 0=1 导致设备屏幕中文乱码。修复需下载、清 bit 0、重传整个文件，大文件较慢，请耐心等待进度反馈。',
      buttons: [
        ['取消', false],
        ['确认执行（2 项）', false],
      ],
    });
    await clickText(s.page, '.modal-btn', '确认执行（2 项）');
    await s.page.waitForSelector('.batch-result-error');
    assert.equal(await textOf(s.page, '.notice-text'), '编码修复完成：更改 1 项，失败 1 项\n(无标题): 列出 mem_unit 1 失败: x');
    assert.equal(await textOf(s.page, '.batch-result-error'), '部分失败：更改 1 项，失败 1 项(无标题): 列出 mem_unit 1 失败: x');
    await s.page.close();
  });

  test('repair of the selection asks first, then runs with the selected items', async () => {
    const s = await openSongs({ repair_selected_encoding: [outcome(2, true, '赛马')] });
    await waitText(s.page, '.filter-count', '5 / 5');
    await (await rowByTitle(s.page, '赛马')).click();
    await more(s.page, '修复编码');
    await s.page.waitForSelector('.confirm-card');
    assert.equal(await textOf(s.page, '.confirm-title'), '修复编码（选中）');
    assert.equal(await textOf(s.page, '.confirm-message'), '将修复 1 首选中歌曲的中文编码（清 bit 0，恢复正确显示）。继续？');
    await clickText(s.page, '.confirm-btn', '确认');
    await s.page.waitForSelector('.batch-result-success');
    assert.deepEqual(s.named('repair_selected_encoding')[0].args, { items: [{ fileNo: 2, memUnit: 0, title: '赛马' }] });
    assert.deepEqual(await dialog(s.page), { title: '修复编码（选中）结果', close: true, body: '操作完成\n更改 1 项', buttons: [['关闭', false]] });
    assert.equal(await s.page.$('.notice-toast'), null, 'a run without failures shows no notice');
    assert.equal(await textOf(s.page, '.batch-btn.danger'), '删除');
    await s.page.close();
  });

  test('a run that ends after the view was left changes nothing on the page', async () => {
    const run = hold();
    const s = await openSongs({ preview_slug: [preview(2, '赛马', 'Sai-Ma', true)], batch_slug_songs: run });
    await waitText(s.page, '.filter-count', '5 / 5');
    await (await rowByTitle(s.page, '赛马')).click();
    await more(s.page, '转拼音');
    await clickText(s.page, '.modal-btn', '确认执行（1 项）');
    await waitText(s.page, '.batch-preview-modal h3', '正在转拼音…');
    // the dialog covers the navigation; the route changes from the address
    await s.page.evaluate(() => (location.hash = '#/playlists'));
    await waitText(s.page, '.titlebar-title', '歌单');
    const loads = s.named('list_songs').length;
    run.release([outcome(2, false, '赛马', 'device error: x')]);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(s.named('list_songs').length, loads);
    assert.equal(await s.page.$('.notice-toast'), null);
    assert.equal(await s.page.$('.batch-preview-modal'), null);
    await s.page.close();
  });

  test('a failed preview shows its notice and no dialog', async () => {
    const s = await openSongs({ preview_slug: fail('bad items') });
    await waitText(s.page, '.filter-count', '5 / 5');
    await (await rowByTitle(s.page, '赛马')).click();
    await more(s.page, '转拼音');
    await waitText(s.page, '.notice-text', '转拼音预览失败：bad items');
    assert.equal(await s.page.$('.batch-preview-modal'), null);
    await s.page.close();
  });
});

describe('song detail dialog', () => {
  const DETAIL = {
    basic: song(1, '南方的风', 'D:\\track001.mp3', { mem_unit: 0, size: 5120980 }),
    technical: { duration: 215, sample_rate: 44100, bit_rate: 192, layer: 3, channels: 1 },
    id3: { title: '', artist: '林小舟', album: '', year: '2001', genre: '', track: '3', composer: '' },
    cover_art: [0xff, 0xd8, 0xff, 0xd9],
    mod_date: 1700000000,
  };
  const grid = (page) => page.$$eval('.detail-section', (els) => els.map((el) => el.innerText.split('\n').filter(Boolean)));

  test('every section from the answer; the title falls back to the row', async () => {
    const s = await openSongs({ get_song_detail: DETAIL });
    await waitText(s.page, '.filter-count', '5 / 5');
    await rightClick(s.page, await rowByTitle(s.page, '赛马'), 200, 200);
    await menuItem(s.page, '详细信息');
    await s.page.waitForSelector('.detail-grid');
    assert.deepEqual(s.named('get_song_detail')[0].args, { fileNo: 2, memUnit: 0, listed: shown(UNIT_0[1]) });
    const when = await s.page.evaluate(() => new Date(1700000000 * 1000).toLocaleString('zh-CN'));
    assert.deepEqual(await grid(s.page), [
      ['ID3 标签', '标题', '赛马', '艺术家', '林小舟', '专辑', '—', '年份', '2001', '流派', '—', '音轨', '3', '作曲', '—'],
      ['技术参数', '时长', '3:35', '采样率', '44100 Hz', '比特率', '192 kbps', '声道', '单声道', 'MPEG 层', 'Layer 3'],
      ['文件信息', '文件号', '1', '大小', '4.9MB', '存储', '内置', '修改时间', when],
    ]);
    assert.equal(await s.page.$eval('.detail-cover img', (el) => [el.alt, el.src.startsWith('blob:')].join()), '封面,true');
    assert.equal(await textOf(s.page, '.detail-modal h3'), '详细信息');
    await screenshot(s.page, 'songs-detail-dialog');
    await clickText(s.page, '.modal-btn', '关闭');
    await waitUntil(async () => (await s.page.$('.detail-modal')) === null);
    await s.page.close();
  });

  test('no technical block, no cover, no date; a failure leaves the body empty without a notice', async () => {
    let calls = 0;
    const s = await openSongs({
      get_song_detail: () =>
        ++calls === 1 ? { ...DETAIL, technical: null, cover_art: [], mod_date: 0, id3: { ...DETAIL.id3, channels: 2 } } : fail('file not found: fileNo=3'),
    });
    await waitText(s.page, '.filter-count', '5 / 5');
    await rightClick(s.page, await rowByTitle(s.page, '(无标题)'), 200, 200);
    await menuItem(s.page, '详细信息');
    await s.page.waitForSelector('.detail-grid');
    const sections = await grid(s.page);
    assert.deepEqual(
      sections.map((x) => x[0]),
      ['ID3 标签', '文件信息'],
    );
    assert.deepEqual(sections[0].slice(1, 3), ['标题', '(无标题)']);
    assert.equal(sections[1].at(-1), '—');
    assert.equal(await textOf(s.page, '.detail-cover-placeholder'), '无封面');
    // the overlay closes it
    await s.page.mouse.click(20, 400);
    await waitUntil(async () => (await s.page.$('.detail-modal')) === null);

    await rightClick(s.page, await rowByTitle(s.page, '南方的风'), 200, 200);
    await menuItem(s.page, '详细信息');
    await waitUntil(() => s.named('get_song_detail').length === 2);
    await waitUntil(async () => (await s.page.$('.detail-body .loading-text')) === null);
    assert.equal(await s.page.$eval('.detail-body', (el) => el.innerHTML), '');
    assert.equal(await s.page.$('.notice-toast'), null);
    await s.page.close();
  });

  test('a row whose number holds another song by now shows nothing of it: the refusal, and the songs listed again', async () => {
    const changed = '播放器上的这首歌曲已变更（内置存储，编号 1）';
    const s = await openSongs({ get_song_detail: fail(changed) });
    await waitText(s.page, '.filter-count', '5 / 5');
    const listings = s.named('list_songs').length;
    await rightClick(s.page, await rowByTitle(s.page, '南方的风'), 200, 200);
    await menuItem(s.page, '详细信息');
    await waitText(s.page, '.notice-text', changed);
    await waitUntil(() => s.named('list_songs').length === listings + 2);
    assert.equal(await s.page.$('.detail-grid'), null);
    await s.page.close();
  });
});

describe('3,000 songs', () => {
  test('only the window of rows is in the table, and the spacers keep the whole height', async () => {
    const many = Array.from({ length: 3000 }, (_, i) => song(i + 1, `Song ${String(i + 1).padStart(4, '0')}`, `D:\\s${i + 1}.mp3`));
    const s = await openSongs({ list_songs: (a) => (a.memUnit === 0 ? many : []) });
    await waitText(s.page, '.filter-count', '3000 / 3000');
    const state = () =>
      s.page.$eval('.song-table-wrap', (wrap) => {
        const rows = [...wrap.querySelectorAll('tbody tr:not(.spacer-row)')];
        const spacers = [...wrap.querySelectorAll('tbody tr.spacer-row')].map((r) => parseInt(r.style.height, 10));
        return { count: rows.length, first: rows[0].cells[0].textContent, last: rows.at(-1).cells[0].textContent, spacers, height: wrap.scrollHeight };
      });
    const top = await state();
    assert.equal(top.first, 'Song 0001');
    assert.ok(top.count < 40, `rendered ${top.count} rows`);
    assert.equal(top.spacers.reduce((a, b) => a + b, 0) + top.count * 28, 84000);
    await s.page.$eval('.song-table-wrap', (el) => (el.scrollTop = el.scrollHeight));
    await waitUntil(async () => (await state()).last === 'Song 3000');
    const bottom = await state();
    assert.ok(bottom.count < 40);
    assert.equal(bottom.height, top.height);
    // a reload shows the table anew, at its top
    await clickText(s.page, '.batch-btn', '刷新');
    await waitUntil(async () => (await state().catch(() => null))?.first === 'Song 0001');
    assert.equal((await state()).spacers.length, 1, 'only the spacer below the rows');
    // the cursor follows the arrows into rows that were not rendered
    await s.page.$eval('.song-table-wrap', (el) => (el.scrollTop = 0));
    for (let i = 0; i < 40; i++) await s.page.keyboard.press('ArrowDown');
    await waitUntil(() => s.page.$eval('.song-table tr.active', (el) => el.cells[0].textContent === 'Song 0040').catch(() => false));
    await s.page.close();
  });
});
