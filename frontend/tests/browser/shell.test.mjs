import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSession, clickText, fail, hold, nextTurn, openPage, screenshot, textOf, waitText, waitUntil } from './harness.mjs';

const env = browserSession();

const ROUTES = [
  ['songs', '歌曲'],
  ['playlists', '歌单'],
  ['upload', '上传'],
  ['sync', '同步'],
  ['device-info', '设备'],
  ['transmission', '传输'],
  ['settings', '设置'],
  ['about', '关于'],
];

const appCalls = (s) => s.calls.filter((c) => !c.cmd.startsWith('plugin:'));

describe('demo mode', () => {
  test('runs every route on canned data without calling the back end', async () => {
    const s = await openPage(env.browser, env.url, { is_connected: false, list_usb_devices: [], 'plugin:app|version': '0.1.0' });
    await waitText(s.page, '.connect-text', '未检测到');
    const before = appCalls(s).length;
    await clickText(s.page, 'button', '演示模式（无需设备）');
    await waitText(s.page, '.titlebar-title', '[Rio S50] 歌曲 Sablo Ver 0.1.0');
    await waitText(s.page, '.storage-status-bar', '23.6MB / 64.0MB');
    await waitText(s.page, '.storage-status-bar', '471.2MB / 512.0MB');
    const fills = await s.page.$$eval('.storage-status-mini-fill', (els) => els.map((el) => [el.className, el.style.width]));
    assert.equal(fills.length, 2);
    assert.equal(fills[1][0], 'storage-status-mini-fill sd');
    assert.match(fills[0][1], /^63\.06/);

    for (const [id, label] of ROUTES) {
      await clickText(s.page, '.menu-item', label);
      await waitText(s.page, '.titlebar-title', `[Rio S50] ${label} Sablo`);
      assert.equal(await s.page.evaluate(() => location.hash), '#/' + id);
      assert.equal(await textOf(s.page, '.menu-item.active'), label);
      if (id === 'device-info') {
        // the SD card is read after the internal memory
        await waitText(s.page, '.storage-size', '512.0 MB');
        const cards = await s.page.$$eval('.storage-card', (els) => els.map((el) => el.textContent));
        assert.deepEqual(cards, ['内置存储64.0 MB已用 40.4MB / 可用 23.6MB', 'SD 卡512.0 MB已用 40.8MB / 可用 471.2MB']);
        await screenshot(s.page, 'demo-device-info');
        await clickText(s.page, '.refresh-btn', '刷新');
        await waitText(s.page, '.storage-size', '512.0 MB');
      }
    }
    // hash changes are history entries
    await s.page.goBack();
    await waitText(s.page, '.titlebar-title', '[Rio S50] 设置 Sablo');

    // WebDAV: the demo starts it, the next poll answers stopped
    // watched from before the click, at each change of the page: the next poll may end the running look at any time
    const running = s.page.waitForFunction(() => document.querySelector('.webdav-btn.running')?.title, { polling: 'mutation' });
    await s.page.click('.webdav-btn');
    assert.equal(await (await running).jsonValue(), 'WebDAV 运行中，点击停止');
    await s.page.waitForSelector('.webdav-btn:not(.running)', { timeout: 4000 });

    // pagination switch keeps the view
    await s.page.click('.paginate-toggle');
    assert.deepEqual(await s.page.$eval('.paginate-toggle', (el) => [el.className, el.title, el.getAttribute('aria-label')]), [
      'paginate-toggle active',
      '当前：分页显示，点击切换为全部',
      '切换为全部显示',
    ]);
    assert.equal(await s.page.evaluate(() => location.hash), '#/settings');

    assert.equal(appCalls(s).length, before, 'no command reaches the bridge in demo mode');
    assert.deepEqual(s.errors, []);

    // after disconnecting, the back end answers again: a plugged-in player is found, and connecting asks for it
    const scans = s.named('list_usb_devices').length;
    s.answers.list_usb_devices = [{ vid: '0x045a', pid: '0x5006', vid_num: 0x045a, pid_num: 0x5006, name: 'Rio S-Series', manufacturer: '', is_diamond: true }];
    s.answers.open_device_force = fail('USB transport error: open device: busy');
    await s.page.click('.device-circle-mini');
    await s.page.waitForSelector('.rio-orb');
    assert.equal(s.named('list_usb_devices').length, scans + 1);
    await s.page.click('.rio-orb');
    await waitText(s.page, '.connect-notice', '连接失败：USB transport error: open device: busy');
    assert.deepEqual(
      s.named('open_device_force').map((c) => c.args),
      [{ vid: 0x045a, pid: 0x5006 }],
    );
    await s.page.close();
  });
});

describe('routes and the debug panel', () => {
  test('the hash decides the view; unknown ids show the hint', async () => {
    const s = await openPage(env.browser, env.url, { is_connected: true, get_webdav_status: { type: 'stopped' } }, { hash: '#songs' });
    await waitText(s.page, '.titlebar-title', '[Rio S50] 歌曲 Sablo');
    const cases = [
      ['#/songs/extra', '歌曲'],
      ['#/', '首页'],
      ['#/foo', '首页'],
      ['#/device-info', '设备'],
    ];
    for (const [hash, label] of cases) {
      await s.page.evaluate((h) => (location.hash = h), hash);
      await waitText(s.page, '.titlebar-title', `] ${label} Sablo`);
      if (label === '首页') {
        assert.equal(await textOf(s.page, '.launcher-hint-main'), '选择上方功能开始操作');
        assert.equal(await s.page.$('.menu-item.active'), null);
        if (hash === '#/foo') await screenshot(s.page, 'connected-hint');
      }
    }
    await s.page.close();
  });

  test('Alt+Shift+D shows the panel; Enter navigates to the trimmed text', async () => {
    const s = await openPage(env.browser, env.url, {
      is_connected: true,
      get_webdav_status: { type: 'stopped' },
      list_playlists: (a) => (a.memUnit === 0 ? [{ file_no: 1, size: 1, name: 'D:\\a.pls', title: 'a', mem_unit: 0 }] : []),
    });
    await waitText(s.page, '.titlebar-title', '[Rio S50] 首页 Sablo');
    await s.page.keyboard.down('Alt');
    await s.page.keyboard.down('Shift');
    await s.page.keyboard.press('KeyD');
    await s.page.keyboard.up('Shift');
    await s.page.keyboard.up('Alt');
    await s.page.waitForSelector('.debug-panel');
    await waitText(s.page, '.debug-row', 'playlists:1');
    const rows = await s.page.$$eval('.debug-row', (els) => els.map((el) => el.textContent));
    assert.deepEqual(rows.slice(1), ['connected:true', 'playlists:1', 'paginate:off']);
    await s.page.type('.debug-input', '  transmission  ');
    await s.page.keyboard.press('Enter');
    await waitText(s.page, '.titlebar-title', '] 传输 Sablo');
    assert.equal(await s.page.$eval('.debug-input', (el) => el.value), 'transmission');
    await screenshot(s.page, 'debug-panel');
    await clickText(s.page, '.debug-actions button', 'clear');
    await waitText(s.page, '.titlebar-title', '] 首页 Sablo');
    assert.equal(await s.page.evaluate(() => location.href.includes('#')), false);
    assert.equal(await s.page.$eval('.debug-input', (el) => el.value), '');
    await s.page.keyboard.down('Alt');
    await s.page.keyboard.down('Shift');
    await s.page.keyboard.press('KeyD');
    await s.page.keyboard.up('Shift');
    await s.page.keyboard.up('Alt');
    await waitUntil(async () => (await s.page.$('.debug-panel')) === null);
    await s.page.close();
  });
});

describe('title bar', () => {
  test('window buttons call the window; the close goes through while nothing is sent', async () => {
    let maximized = false;
    const s = await openPage(env.browser, env.url, {
      is_connected: false,
      list_usb_devices: [],
      'plugin:window|is_maximized': () => maximized,
      'plugin:app|version': fail('no version'),
    });
    await waitText(s.page, '.titlebar-title', '首页 Sablo');
    assert.equal(await textOf(s.page, '.titlebar-title'), '首页 Sablo');
    await s.page.click('.titlebar-btn.minimize');
    await s.page.click('.titlebar-btn.maximize');
    await waitUntil(() => s.named('plugin:window|toggle_maximize').length === 1);
    maximized = true;
    await s.emit('window-resized', { width: 1280, height: 800 });
    await s.page.waitForSelector('.titlebar-btn.maximize[title="向下还原"]');
    assert.equal(await s.page.$eval('.titlebar-btn.maximize', (el) => el.getAttribute('aria-label')), '向下还原');

    await s.page.click('.titlebar-btn.close');
    await waitUntil(() => s.named('plugin:window|close').length === 1);
    await s.emit('window-close-requested');
    await waitUntil(() => s.named('plugin:window|destroy').length === 1);
    assert.equal(await s.page.$('.modal-backdrop'), null, 'no guard without a transfer');
    assert.equal(s.named('plugin:window|minimize').length, 1);

    // pressing on the bar drags the window
    await s.page.mouse.click(300, 14);
    await waitUntil(() => s.named('plugin:window|start_dragging').length >= 1);
    await s.page.close();
  });
});

describe('notice', () => {
  test('a failed mount leaves the share running and shows the text until closed', async () => {
    // the status polls every 3 s: they answer what a started share would
    let started = false;
    const s = await openPage(env.browser, env.url, {
      is_connected: true,
      get_webdav_status: () => (started ? { type: 'running', addr: 'http://127.0.0.1:8765' } : { type: 'stopped' }),
      start_webdav: () => {
        started = true;
        return 'http://127.0.0.1:8765';
      },
      mount_webdav: fail('Finder 挂载失败: <b>not</b> mounted'),
    });
    await waitText(s.page, '.titlebar-title', '[Rio S50]');
    await s.page.click('.webdav-btn');
    await waitText(s.page, '.notice-text', 'WebDAV 已启动，但自动挂载失败：Finder 挂载失败: <b>not</b> mounted');
    assert.equal(await s.page.$('.notice-text b'), null);
    assert.equal(await s.page.$eval('.webdav-btn', (el) => el.className), 'webdav-btn running');
    await screenshot(s.page, 'notice');
    await s.page.click('.notice-close');
    await waitUntil(async () => (await s.page.$('.notice-toast')) === null);
    await s.page.close();
  });

  test("a double click on the share's button starts it once; the notice of its start goes when it stops", async () => {
    let started = false;
    const s = await openPage(env.browser, env.url, {
      is_connected: true,
      get_webdav_status: () => (started ? { type: 'running', addr: 'http://127.0.0.1:8765' } : { type: 'stopped' }),
      start_webdav: () => {
        started = true;
        return 'http://127.0.0.1:8765';
      },
      stop_webdav: () => {
        started = false;
        return null;
      },
      mount_webdav: fail('gio: Operation not supported'),
    });
    await waitText(s.page, '.titlebar-title', '[Rio S50]');
    const at = await (await s.page.$('.webdav-btn')).boundingBox();
    await s.page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
    // the start is over before the second click of the double click comes
    await s.page.mouse.down({ clickCount: 1 });
    await s.page.mouse.up({ clickCount: 1 });
    await waitText(s.page, '.notice-text', 'WebDAV 已启动，但自动挂载失败：gio: Operation not supported');
    await s.page.waitForSelector('.webdav-btn.running:not(:disabled)');
    await s.page.mouse.down({ clickCount: 2 });
    await s.page.mouse.up({ clickCount: 2 });
    await nextTurn(s.page);
    assert.equal(s.named('start_webdav').length, 1);
    assert.equal(s.named('stop_webdav').length, 0);
    assert.equal(await s.page.$eval('.webdav-btn', (el) => el.className), 'webdav-btn running');

    await s.page.mouse.down({ clickCount: 1 });
    await s.page.mouse.up({ clickCount: 1 });
    await s.page.waitForSelector('.webdav-btn:not(.running):not(:disabled)');
    assert.equal(s.named('stop_webdav').length, 1);
    await waitUntil(async () => (await s.page.$('.notice-toast')) === null);
    await s.page.close();
  });

  test('a status read before a start does not undo the start', async () => {
    let started = false;
    let stalled = null;
    const s = await openPage(env.browser, env.url, {
      is_connected: true,
      get_webdav_status: () => {
        const now = started ? { type: 'running', addr: 'http://127.0.0.1:8765' } : { type: 'stopped' };
        return stalled ? stalled().then(() => now) : now;
      },
      start_webdav: () => {
        started = true;
        return 'http://127.0.0.1:8765';
      },
    });
    await waitText(s.page, '.titlebar-title', '[Rio S50]');
    stalled = hold();
    const polls = s.named('get_webdav_status').length;
    await waitUntil(() => s.named('get_webdav_status').length > polls, 8000);
    const stale = stalled;
    stalled = null;
    await s.page.click('.webdav-btn');
    await s.page.waitForSelector('.webdav-btn.running:not(:disabled)');
    stale.release();
    // the stale answer's way back to the page, then the page's turn on it
    await new Promise((r) => setTimeout(r, 100));
    await nextTurn(s.page);
    assert.equal(await s.page.$eval('.webdav-btn', (el) => el.className), 'webdav-btn running');
    await s.page.close();
  });

  test('a failed start or stop of the share shows its text and the look of the state it is in', async () => {
    let running = false;
    const s = await openPage(env.browser, env.url, {
      is_connected: true,
      get_webdav_status: () => (running ? { type: 'running', addr: 'http://127.0.0.1:8765' } : { type: 'stopped' }),
      start_webdav: fail('绑定 127.0.0.1:8765 失败: Address already in use'),
      stop_webdav: fail('WebDAV 服务器未运行'),
    });
    await waitText(s.page, '.titlebar-title', '[Rio S50]');
    await s.page.click('.webdav-btn');
    await waitText(s.page, '.notice-text', '绑定 127.0.0.1:8765 失败: Address already in use');
    await s.page.waitForSelector('.webdav-btn:not(:disabled)');
    assert.equal(await s.page.$eval('.webdav-btn', (el) => [el.className, el.textContent].join('|')), 'webdav-btn|虚拟U盘');
    assert.equal(s.named('start_webdav').length, 1);
    assert.equal(s.named('mount_webdav').length, 0);

    // a share that runs (the poll says so) and will not stop
    running = true;
    await s.page.waitForSelector('.webdav-btn.running', { timeout: 10000 });
    await s.page.click('.webdav-btn');
    await waitText(s.page, '.notice-text', 'WebDAV 服务器未运行');
    assert.equal(s.named('stop_webdav').length, 1);
    await s.page.close();
  });
});
