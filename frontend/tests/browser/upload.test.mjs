// Uploads by drop and by the file picker, the drop-target dialog and the transmission view,
// against the fake bridge.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSession, clickText, fail, hold, nextTurn, openPage, screenshot, textOf, waitText, waitUntil } from './harness.mjs';

const STORAGE = { mem_unit: 0, present: true, size: 134217728, used: 33554432, free: 100663296, size_formatted: '128.0 MB' };
const MUSIC = ['/home/u/音乐/a.mp3', '/home/u/音乐/专辑/b.mp3', 'C:\\x\\y.mp3'];
const ok = (path) => [{ path, success: true, file_no: 1, error: '', result: 'changed' }];

const env = browserSession();

// A player that is already open, so the connected layout shows at once.
function connected(extra = {}) {
  return {
    is_connected: true,
    get_storage: STORAGE,
    list_playlists: [],
    get_webdav_status: { type: 'stopped' },
    'plugin:app|version': '0.1.0',
    expand_paths: ({ paths }) => (paths.includes('/home/u/音乐') ? MUSIC : []),
    ...extra,
  };
}

const entries = (page) =>
  page.$$eval('.transmission-row', (rows) =>
    rows.map((r) => [r.querySelector('.transmission-row-name').textContent, r.querySelector('.transmission-row-status').textContent]),
  );

describe('dropping files on the window', () => {
  test('the overlay follows the drag; a drop asks for the unit and uploads to it one file at a time', async () => {
    const uploads = [hold(), hold(), hold()];
    let n = 0;
    const s = await openPage(env.browser, env.url, connected({ upload_song_batch: (args) => uploads[n++](args) }), { hash: '#/songs' });
    await s.page.waitForSelector('.menu-bar');

    await s.emit('drag-enter', { paths: ['/home/u/音乐'], position: { x: 100, y: 100 } });
    await s.emit('drag-over', { position: { x: 120, y: 100 } });
    await waitText(s.page, '.drag-overlay .drag-text', '松开上传到设备');
    assert.equal(await s.page.$eval('.drag-overlay', (el) => getComputedStyle(el).pointerEvents), 'none');
    await screenshot(s.page, 'drag-overlay');
    await s.emit('drag-leave');
    await s.page.waitForSelector('.drag-overlay', { hidden: true });

    await s.emit('drag-enter', { paths: ['/home/u/音乐', '/home/u/notes.txt'], position: { x: 100, y: 100 } });
    await s.emit('drag-drop', { paths: ['/home/u/音乐', '/home/u/notes.txt'], position: { x: 100, y: 100 } });
    await waitText(s.page, '.drop-modal .modal-desc', '将上传 3 个 MP3 文件到：');
    assert.equal(await s.page.$('.drag-overlay'), null);
    assert.deepEqual(s.named('expand_paths').at(-1).args, { paths: ['/home/u/音乐', '/home/u/notes.txt'] });
    assert.deepEqual(await s.page.$$eval('.drop-target-card', (els) => els.map((e) => e.textContent)), ['内置内部存储', 'SDSD 卡']);
    await screenshot(s.page, 'drop-target-dialog');
    await clickText(s.page, '.drop-target-card', 'SD');
    await s.page.waitForSelector('.drop-modal', { hidden: true });

    // the run: to the transmission view, the dropped paths expanded again, each file on its own
    await waitUntil(async () => (await s.page.evaluate(() => location.hash)) === '#/transmission');
    await waitText(s.page, 'h2', '正在传输');
    assert.deepEqual(await entries(s.page), [
      ['a.mp3', '传输中'],
      ['b.mp3', '等待中'],
      ['y.mp3', '等待中'],
    ]);
    await s.emit('upload-progress', { transferred: 1048576, total: 4194304 });
    await waitText(s.page, '.transmission-current-percent', '25%');
    assert.equal(await textOf(s.page, '.transmission-current-bytes'), '1.0 MB / 4.0 MB');
    assert.equal(await textOf(s.page, '.transmission-summary-value'), '0 / 3 · 1.0 MB / 约 12.0 MB');
    // the two files still waiting count as large as the one whose size is known
    assert.equal(await textOf(s.page, '.transmission-summary-percent'), '8.3%');
    assert.equal(await textOf(s.page, '.titlebar-title'), '[Rio S50] [正在传输] 传输 Sablo Ver 0.1.0');
    // every other route is locked while the run lasts
    assert.deepEqual(await s.page.$$eval('.menu-item:disabled', (els) => els.length), 7);
    await screenshot(s.page, 'transmission-running');
    await s.emit('upload-progress', { transferred: 4194304, total: 4194304 });
    await waitText(s.page, '.transmission-current-percent', '100%');
    assert.equal(await textOf(s.page, '.transmission-summary-value'), '0 / 3 · 4.0 MB / 约 12.0 MB');
    assert.equal(await textOf(s.page, '.transmission-summary-percent'), '33.3%');

    uploads[0].release(ok(MUSIC[0]));
    await waitText(s.page, '.transmission-row-status', '已完成');
    uploads[1].release([{ path: MUSIC[1], success: false, file_no: 0, error: '空间不足', result: 'failed' }]);
    await waitText(s.page, '.transmission-notice', '上传失败：空间不足');
    uploads[2].release(ok(MUSIC[2]));
    await waitText(s.page, 'h2', '传输完成');
    assert.equal(await textOf(s.page, '.transmission-notice'), '上传完成：成功 2 首，失败 1 首');
    assert.equal(await textOf(s.page, '.count-badge'), '2 / 3 · 失败 1');
    assert.deepEqual(
      s.named('upload_song_batch').map((c) => [c.args.paths, c.args.memUnit]),
      MUSIC.map((p) => [[p], 1]),
    );
    assert.deepEqual(Object.keys(s.named('upload_song_batch')[0].args.textOpts), [
      'applySlug',
      'applyStrip',
      'stripParentheses',
      'stripQuotes',
      'stripQualityTags',
      'customStopWords',
    ]);
    await screenshot(s.page, 'transmission-finished');
    // the tray hears the counts after every change, once the page has drawn it
    await nextTurn(s.page);
    assert.deepEqual(s.named('update_tray_tooltip').at(-1).args, { connected: true, transferring: [3, 3] });

    await waitText(s.page, '.transmission-empty-title', '暂无传输任务', 4000);
    assert.equal(await s.page.$$eval('.menu-item:disabled', (els) => els.length), 0);
    // the run is over: the tray says the connection again
    await waitUntil(() => s.named('update_tray_tooltip').at(-1).args.transferring === null);
    assert.deepEqual(s.named('update_tray_tooltip').at(-1).args, { connected: true, transferring: null });
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('a drop during a run opens the dialog, and its run starts when the active one has ended', async () => {
    const first = hold();
    const s = await openPage(
      env.browser,
      env.url,
      connected({
        expand_paths: ({ paths }) => paths.map((p) => p + '/x.mp3'),
        upload_song_batch: ({ paths }) => (paths[0] === '/one/x.mp3' ? first() : ok(paths[0])),
      }),
      { hash: '#/songs' },
    );
    await s.page.waitForSelector('.menu-bar');
    await s.emit('drag-drop', { paths: ['/one'], position: { x: 1, y: 1 } });
    await waitText(s.page, '.drop-modal .modal-desc', '将上传 1 个 MP3 文件到：');
    await clickText(s.page, '.drop-target-card', '内置');
    await waitText(s.page, 'h2', '正在传输');

    // dragging during a run shows no overlay; the drop is taken all the same
    await s.emit('drag-enter', { paths: ['/two'], position: { x: 1, y: 1 } });
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(await s.page.$('.drag-overlay'), null);
    await s.emit('drag-drop', { paths: ['/two'], position: { x: 1, y: 1 } });
    await waitText(s.page, '.drop-modal .modal-desc', '将上传 1 个 MP3 文件到：');
    await clickText(s.page, '.drop-target-card', 'SD');
    await s.page.waitForSelector('.drop-modal', { hidden: true });
    assert.equal(s.named('upload_song_batch').length, 1);

    first.release(ok('/one/x.mp3'));
    await waitText(s.page, '.transmission-notice', '上传完成：成功 1 首');
    await waitUntil(() => s.named('upload_song_batch').length === 2, 4000);
    assert.deepEqual(s.named('upload_song_batch')[1].args.paths, ['/two/x.mp3']);
    assert.equal(s.named('upload_song_batch')[1].args.memUnit, 1);
    await waitText(s.page, '.transmission-notice', '上传完成：成功 1 首');
    await waitText(s.page, '.transmission-empty-title', '暂无传输任务', 4000);
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('the dialog without MP3 files, after a failed count, and every way of cancelling it', async () => {
    const second = hold();
    let counts = 0;
    const s = await openPage(
      env.browser,
      env.url,
      connected({
        expand_paths: ({ paths }) => {
          counts++;
          if (paths[0] === '/bad') return fail('权限不足');
          if (paths[0] === '/slow') return second();
          return paths[0] === '/music' ? ['/music/a.mp3', '/music/b.mp3'] : [];
        },
      }),
      { hash: '#/songs' },
    );
    await s.page.waitForSelector('.menu-bar');
    for (const [paths, close] of [
      [['/docs'], '.modal-overlay'],
      [['/bad'], '.modal-close'],
    ]) {
      await s.emit('drag-drop', { paths, position: { x: 1, y: 1 } });
      await waitText(s.page, '.drop-modal .modal-desc', '未找到 MP3 文件');
      assert.equal(await s.page.$('.drop-target-card'), null);
      // a click inside the box does not close it
      await s.page.click('.drop-modal .modal-desc');
      assert.notEqual(await s.page.$('.drop-modal'), null);
      if (close === '.modal-overlay') await s.page.mouse.click(5, 400);
      else await s.page.click(close);
      await s.page.waitForSelector('.drop-modal', { hidden: true });
    }
    // a second drop replaces the paths; the count shown stays until the new one answers
    await s.emit('drag-drop', { paths: ['/music'], position: { x: 1, y: 1 } });
    await waitText(s.page, '.drop-modal .modal-desc', '将上传 2 个');
    await s.emit('drag-drop', { paths: ['/slow'], position: { x: 1, y: 1 } });
    await waitUntil(() => counts === 4);
    assert.equal(await textOf(s.page, '.drop-modal .modal-desc'), '将上传 2 个 MP3 文件到：');
    second.release(['/slow/1.mp3', '/slow/2.mp3', '/slow/3.mp3']);
    await waitText(s.page, '.drop-modal .modal-desc', '将上传 3 个');
    await clickText(s.page, '.modal-footer .modal-btn', '取消');
    await s.page.waitForSelector('.drop-modal', { hidden: true });
    assert.equal(s.named('upload_song_batch').length, 0);
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });
});

describe('upload view', () => {
  test('the native dialog is loaded on first use; its paths go to the chosen unit; cancelling does nothing', async () => {
    let answer = [{ path: '/m/a.mp3' }, '/m/b.mp3'];
    const requested = [];
    const s = await openPage(
      env.browser,
      env.url,
      connected({
        'plugin:dialog|open': () => answer,
        expand_paths: ({ paths }) => paths,
        upload_song_batch: ({ paths }) => ok(paths[0]),
      }),
      { hash: '#/upload' },
    );
    s.page.on('request', (r) => requested.push(r.url()));
    await waitText(s.page, '.upload-btn', '选择文件');
    assert.equal(await textOf(s.page, '.upload-hint'), '选择 MP3 文件，或直接拖拽到任意位置');
    assert.deepEqual(await s.page.$$eval('.upload-mem-switch button', (els) => els.map((e) => [e.textContent, e.className])), [
      ['内置', 'active'],
      ['SD 卡', ''],
    ]);
    await screenshot(s.page, 'upload-view');
    const scriptsBefore = requested.filter((u) => u.endsWith('.js')).length;
    await clickText(s.page, '.upload-mem-switch button', 'SD 卡');
    await s.page.click('.upload-btn');
    await waitText(s.page, '.transmission-notice', '上传完成：成功 2 首');
    assert.equal(requested.filter((u) => u.endsWith('.js')).length, scriptsBefore + 1, 'the dialog script is loaded when first needed');
    assert.deepEqual(s.named('plugin:dialog|open')[0].args, { multiple: true, filters: [{ name: 'MP3', extensions: ['mp3'] }] });
    assert.deepEqual(s.named('expand_paths')[0].args, { paths: ['/m/a.mp3', '/m/b.mp3'] });
    assert.deepEqual(
      s.named('upload_song_batch').map((c) => [c.args.paths[0], c.args.memUnit]),
      [
        ['/m/a.mp3', 1],
        ['/m/b.mp3', 1],
      ],
    );
    await waitText(s.page, '.transmission-empty-title', '暂无传输任务', 4000);

    // a new visit starts at the internal memory; a cancelled dialog uploads nothing and clears the notice
    answer = null;
    await clickText(s.page, '.menu-item', '上传');
    await waitText(s.page, '.upload-mem-switch button.active', '内置');
    await s.page.click('.upload-btn');
    await waitUntil(() => s.named('plugin:dialog|open').length === 2);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(s.named('expand_paths').length, 1);
    assert.equal(await s.page.$('.notice-toast'), null);
    assert.equal(await s.page.evaluate(() => location.hash), '#/upload');

    answer = fail('dialog unavailable');
    await s.page.click('.upload-btn');
    await waitText(s.page, '.notice-text', '上传失败: dialog unavailable');
    assert.equal(s.named('expand_paths').length, 1);
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('a double click on 选择文件 opens one dialog, and what it picks is uploaded', async () => {
    const picking = hold();
    const s = await openPage(
      env.browser,
      env.url,
      connected({ 'plugin:dialog|open': picking, expand_paths: ({ paths }) => paths, upload_song_batch: ({ paths }) => ok(paths[0]) }),
      { hash: '#/upload' },
    );
    await waitText(s.page, '.upload-btn', '选择文件');
    await s.page.click('.upload-btn', { clickCount: 2 });
    await waitUntil(() => s.named('plugin:dialog|open').length === 1);
    // a click while the dialog is up does nothing either
    await s.page.click('.upload-btn');
    await nextTurn(s.page);
    assert.equal(s.named('plugin:dialog|open').length, 1);
    picking.release(['/m/a.mp3']);
    await waitText(s.page, '.transmission-notice', '上传完成：成功 1 首');
    assert.deepEqual(
      s.named('upload_song_batch').map((c) => c.args.paths),
      [['/m/a.mp3']],
    );
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('demo mode: the dialog finds no MP3 file and a run stops at once', async () => {
    const s = await openPage(env.browser, env.url, {
      is_connected: false,
      list_usb_devices: [],
      'plugin:app|version': '0.1.0',
      'plugin:dialog|open': ['/m/a.mp3'],
    });
    await clickText(s.page, 'button', '演示模式（无需设备）');
    await s.page.waitForSelector('.menu-bar');
    await s.emit('drag-drop', { paths: ['/m'], position: { x: 1, y: 1 } });
    await waitText(s.page, '.drop-modal .modal-desc', '未找到 MP3 文件');
    await s.page.click('.modal-close');
    await clickText(s.page, '.menu-item', '上传');
    await (await s.page.waitForSelector('.upload-btn')).click();
    await waitText(s.page, '.notice-text', '没有找到 MP3 文件');
    assert.equal(await s.page.evaluate(() => location.hash), '#/transmission');
    assert.equal(await textOf(s.page, '.transmission-empty-title'), '暂无传输任务');
    assert.deepEqual(
      s.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:') && c !== 'is_connected' && c !== 'list_usb_devices' && c !== 'update_tray_tooltip'),
      [],
    );
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });
});
