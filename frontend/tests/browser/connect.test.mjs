import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserSession, clickText, fail, hold, openPage, screenshot, textOf, waitText, waitUntil } from './harness.mjs';

const STORAGE_0 = {
  mem_unit: 0,
  present: true,
  size: 134217728,
  used: 33554432,
  free: 100663296,
  size_formatted: '32.0MB used / 96.0MB free / 128.0MB total',
};
const STORAGE_1 = { mem_unit: 1, present: false, size: 0, used: 0, free: 0, size_formatted: '0.0MB used / 0.0MB free / 0.0MB total' };

const usb = (vid, pid, name, manufacturer = '') => ({
  vid: '0x' + vid.toString(16).padStart(4, '0'),
  pid: '0x' + pid.toString(16).padStart(4, '0'),
  vid_num: vid,
  pid_num: pid,
  name,
  manufacturer,
  is_diamond: vid === 0x045a,
});

const RIO = usb(0x045a, 0x5006, 'Rio S-Series', 'Diamond Multimedia');
const RIO_NAMELESS = usb(0x045a, 0x5005, '');
const KEYBOARD = usb(0x046d, 0xc31c, 'USB Keyboard', 'Logitech');
const HUB = usb(0x1d6b, 0x0002, '', '');

const env = browserSession();

const title = (page) => textOf(page, '.titlebar-title');

describe('start-up', () => {
  test('no player: the connect scene scans once and tells the tray', async () => {
    const s = await openPage(env.browser, env.url, { is_connected: false, list_usb_devices: [KEYBOARD], 'plugin:app|version': '0.1.0' });
    await waitText(s.page, '.connect-text', '未检测到 Rio 设备，请连接后自动识别');
    // the version is answered apart from the scan
    await waitText(s.page, '.titlebar-title', 'Ver 0.1.0');
    assert.equal(await title(s.page), '首页 Sablo Ver 0.1.0');
    assert.deepEqual(s.named('update_tray_tooltip')[0].args, { connected: false, transferring: null });
    assert.equal(s.named('list_usb_devices').length, 1);
    assert.equal(await s.page.$('.rio-orb'), null, 'a non-Diamond device gives no orb');
    await screenshot(s.page, 'connect-scene');
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  test('a player already open: connected layout at the address route, nothing else loaded', async () => {
    const s = await openPage(
      env.browser,
      env.url,
      { is_connected: true, 'plugin:app|version': '0.1.0', get_webdav_status: { type: 'stopped' }, list_playlists: [] },
      { hash: '#/about' },
    );
    await waitText(s.page, '.titlebar-title', '[Rio S50] 关于 Sablo Ver 0.1.0');
    assert.equal(await textOf(s.page, '.storage-status-text'), '读取存储信息中…');
    assert.equal(await s.page.evaluate(() => location.hash), '#/about');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(s.named('get_storage').length, 0);
    assert.equal(s.named('open_device').length, 0);
    await s.page.close();
  });

  test('without a bridge the scene still works and demo mode runs', async () => {
    const s = await openPage(env.browser, env.url, {}, { bridge: false });
    await waitText(s.page, '.connect-text', '未检测到 Rio 设备，请连接后自动识别');
    await s.page.click('.connect-illustration');
    await waitText(s.page, '.connect-notice', '连接失败：');
    await clickText(s.page, 'button', '演示模式（无需设备）');
    await waitText(s.page, '.titlebar-title', '[Rio S50] 歌曲 Sablo');
    await waitText(s.page, '.storage-status-value', '23.6MB / 64.0MB');
    await s.page.close();
  });
});

describe('connecting from the illustration', () => {
  test('success goes to the songs view with the storage figures', async () => {
    const s = await openPage(env.browser, env.url, {
      is_connected: false,
      list_usb_devices: [],
      open_device: { connected: true, model: 'Rio S-Series' },
      get_storage: (a) => (a.memUnit === 0 ? STORAGE_0 : STORAGE_1),
      list_playlists: (a) =>
        [{ file_no: 4, size: 88, time: 0, name: 'D:\\mix.pls', title: 'mix', artist: '', album: '', bit_rate: 0, mem_unit: 7 }].slice(a.memUnit),
      get_webdav_status: { type: 'stopped' },
      'plugin:app|version': '0.1.0',
    });
    await waitText(s.page, '.connect-text', '未检测到');
    await s.page.click('.connect-illustration');
    await waitText(s.page, '.titlebar-title', '[Rio S50] 歌曲 Sablo Ver 0.1.0');
    assert.equal(await s.page.evaluate(() => location.hash), '#/songs');
    await waitText(s.page, '.storage-status-value', '96.0MB / 128.0MB');
    // the SD record says not present: no SD item at all
    assert.equal((await s.page.$$('.storage-status-item')).length, 1);
    await waitUntil(() => s.named('list_playlists').length === 4);
    assert.deepEqual(
      s.named('update_tray_tooltip').map((c) => c.args.connected),
      [false, true],
    );
    assert.equal(await s.page.$eval('.menu-item.active', (el) => el.textContent), '歌曲');
    await screenshot(s.page, 'connected-songs');
    await s.page.close();
  });

  test('failure shows the back end text after the prefix, and the scene stays', async () => {
    const text = 'no Rio S-Series device found (vid=0x045a, pids=[20485, 20486, 20487, 20489])';
    const answer = hold();
    const s = await openPage(env.browser, env.url, { is_connected: false, list_usb_devices: [], open_device: answer });
    await waitText(s.page, '.connect-text', '未检测到');
    await s.page.click('.connect-illustration');
    await waitText(s.page, '.connect-text', '正在连接…');
    // a second click while connecting starts nothing
    await s.page.click('.connect-illustration');
    answer.release(fail(text));
    await waitText(s.page, '.connect-notice', '连接失败：' + text);
    assert.equal(s.named('open_device').length, 1);
    // the scene scans again after the failure; the idle text returns once that scan has answered
    await waitText(s.page, '.connect-text', '未检测到 Rio 设备，请连接后自动识别');
    assert.equal(await textOf(s.page, '.connect-notice'), '连接失败：' + text);
    await screenshot(s.page, 'connect-failed');
    await s.page.close();
  });
});

describe('orbs', () => {
  test('one orb per listed Diamond device, texts as given, never as markup', async () => {
    const evil = usb(0x045a, 0x5007, '<img src=x onerror="window.__owned=1">');
    const s = await openPage(env.browser, env.url, { is_connected: false, list_usb_devices: [KEYBOARD, RIO, RIO_NAMELESS, RIO_NAMELESS, evil] });
    await waitText(s.page, '.connect-text', '检测到 Rio 设备，点击连接');
    const orbs = await s.page.$$eval('.rio-orb', (els) =>
      els.map((el) => [el.title, el.querySelector('.rio-orb-label').textContent, el.querySelector('.rio-orb-vidpid').textContent]),
    );
    assert.deepEqual(orbs, [
      ['Rio S-Series · VID 0x045a PID 0x5006', 'Rio S-Series', '0x045a:0x5006'],
      ['Rio · VID 0x045a PID 0x5005', 'Rio', '0x045a:0x5005'],
      ['Rio · VID 0x045a PID 0x5005', 'Rio', '0x045a:0x5005'],
      [`${evil.name} · VID 0x045a PID 0x5007`, evil.name, '0x045a:0x5007'],
    ]);
    assert.equal(await s.page.$('.rio-orb img'), null);
    assert.equal(await s.page.evaluate(() => window.__owned), undefined);
    // every orb draws the player with the same gradient id
    assert.equal(await s.page.$$eval('.rio-orb linearGradient#s-series-body', (els) => els.length), 4);
    await screenshot(s.page, 'connect-orbs');
    await s.page.close();
  });

  test('a failed orb shows its error under the orbs, a good one connects with the exact ids', async () => {
    let tries = 0;
    const s = await openPage(env.browser, env.url, {
      is_connected: false,
      list_usb_devices: [RIO],
      open_device_force: () => (++tries === 1 ? fail('USB transport error: open device: Access denied') : { connected: true, model: 'USB 0x045a:0x5006' }),
      get_storage: STORAGE_0,
    });
    await waitText(s.page, '.rio-orb-label', 'Rio S-Series');
    await s.page.click('.rio-orb');
    await waitText(s.page, '.connect-notice', '连接失败：USB transport error: open device: Access denied');
    // the scan starts again a second later
    const scans = s.named('list_usb_devices').length;
    await waitUntil(() => s.named('list_usb_devices').length > scans);
    await s.page.click('.rio-orb');
    await waitText(s.page, '.titlebar-title', '[Rio S50] 歌曲');
    assert.deepEqual(
      s.named('open_device_force').map((c) => c.args),
      [
        { vid: 0x045a, pid: 0x5006 },
        { vid: 0x045a, pid: 0x5006 },
      ],
    );
    await s.page.close();
  });
});

describe('forced-device dialog', () => {
  const open = async (answers) => {
    const s = await openPage(env.browser, env.url, { is_connected: false, ...answers });
    await waitText(s.page, '.connect-force-btn', '强制添加');
    await s.page.click('.connect-force-btn');
    await s.page.waitForSelector('.modal-overlay');
    return s;
  };

  test('Diamond devices first, names and ids as given; rows with the opened vendor wait', async () => {
    const second = usb(0x045a, 0x5009, 'Rio S35S');
    const opening = hold();
    let listed = 0;
    const s = await open({
      list_usb_devices: () => (++listed <= 1 ? [] : [KEYBOARD, RIO, HUB, second]),
      open_device_force: opening,
    });
    // the scene's scan saw nothing; the dialog's load sees the list
    await waitText(s.page, '.modal-header h3', '强制添加 USB 设备');
    await s.page.waitForSelector('.usb-device-item');
    const rows = await s.page.$$eval('.usb-device-item', (els) =>
      els.map((el) => [el.className, el.querySelector('.usb-device-name').textContent, el.querySelector('.usb-device-vidpid').textContent]),
    );
    assert.deepEqual(rows, [
      ['usb-device-item diamond', 'Rio S-SeriesDiamond', 'VID 0x045a · PID 0x5006 · Diamond Multimedia'],
      ['usb-device-item diamond', 'Rio S35SDiamond', 'VID 0x045a · PID 0x5009'],
      ['usb-device-item', 'USB Keyboard', 'VID 0x046d · PID 0xc31c · Logitech'],
      ['usb-device-item', '(未命名设备)', 'VID 0x1d6b · PID 0x0002'],
    ]);
    await screenshot(s.page, 'force-dialog');
    const items = await s.page.$$('.usb-device-item');
    await items[0].click();
    await waitText(s.page, '.usb-connecting', '连接中…');
    const states = await s.page.$$eval('.usb-device-item', (els) =>
      els.map((el) => [el.disabled, el.querySelector('.usb-connecting, .usb-arrow').textContent]),
    );
    assert.deepEqual(states, [
      [true, '连接中…'],
      [true, '连接中…'],
      [true, '连接'],
      [true, '连接'],
    ]);
    opening.release(fail('USB transport error: claim interface (attempt 5): busy'));
    await waitText(s.page, '.error-banner', '连接失败：USB transport error: claim interface (attempt 5): busy');
    assert.equal(await s.page.$eval('.usb-device-item', (el) => el.disabled), false);
    assert.deepEqual(s.named('open_device_force')[0].args, { vid: 0x045a, pid: 0x5006 });
    await s.page.close();
  });

  test('a failed reload keeps the list; an empty list says so; a good row connects', async () => {
    // the scene behind the dialog scans every 8 s as well: the answer is set before each load, not counted
    let listing = [KEYBOARD];
    const s = await open({
      list_usb_devices: () => listing,
      open_device_force: { connected: true, model: 'USB 0x046d:0xc31c' },
      get_storage: STORAGE_0,
    });
    await waitText(s.page, '.usb-device-name', 'USB Keyboard');
    listing = fail('USB transport error: list_devices: no permission');
    await clickText(s.page, '.modal-btn', '刷新');
    await waitText(s.page, '.error-banner', '加载失败: USB transport error: list_devices: no permission');
    assert.equal(await textOf(s.page, '.usb-device-name'), 'USB Keyboard');
    assert.equal(await s.page.$('.empty-text'), null);
    listing = [];
    await clickText(s.page, '.modal-btn', '刷新');
    await waitText(s.page, '.empty-text', '未检测到任何 USB 设备');
    // overlay click closes; a new opening loads again
    await s.page.mouse.click(10, 700);
    await waitUntil(async () => (await s.page.$('.modal-overlay')) === null);
    listing = [KEYBOARD];
    await s.page.click('.connect-force-btn');
    await waitText(s.page, '.usb-device-name', 'USB Keyboard');
    await s.page.click('.usb-device-item');
    await waitText(s.page, '.titlebar-title', '[Rio S50] 歌曲');
    assert.equal(await s.page.$('.modal-overlay'), null);
    await s.page.close();
  });
});

describe('disconnect', () => {
  test('the back button goes back to the scene and closes the device', async () => {
    const s = await openPage(env.browser, env.url, {
      is_connected: false,
      list_usb_devices: [],
      open_device: { connected: true, model: 'Rio S-Series' },
      get_storage: STORAGE_0,
      close_device: fail('ignored'),
    });
    await waitText(s.page, '.connect-text', '未检测到');
    await s.page.click('.connect-illustration');
    await waitText(s.page, '.storage-status-value', '96.0MB / 128.0MB');
    const history = await s.page.evaluate(() => history.length);
    await s.page.click('.device-circle-mini');
    await waitText(s.page, '.connect-text', '未检测到');
    assert.equal(await s.page.evaluate(() => location.href.includes('#')), false);
    assert.equal(await s.page.evaluate(() => history.length), history);
    assert.equal(s.named('close_device').length, 1);
    assert.equal(await title(s.page), '首页 Sablo');
    // the next connection starts with no figures until they are read again
    await s.page.click('.connect-illustration');
    await waitText(s.page, '.storage-status-value', '96.0MB / 128.0MB');
    assert.deepEqual(s.errors, []);
    await s.page.close();
  });

  // The scene shows the shell's notice only while no player is listed, so the player here is
  // unplugged as well as lost: still listed, it would be shown as an orb, without the notice.
  test('a player lost by the watchdog says "设备已断开" on the scene; connecting again clears it', async () => {
    // no player at start-up; the watchdog then finds the opened one alive until it is unplugged
    let alive = false;
    let plugged = true;
    const s = await openPage(env.browser, env.url, {
      is_connected: () => alive,
      list_usb_devices: () => (plugged ? [RIO] : []),
      open_device_force: { connected: true, model: 'Rio S-Series' },
      get_storage: STORAGE_0,
      list_songs: [],
      list_playlists: [],
      get_webdav_status: { type: 'stopped' },
    });
    await waitText(s.page, '.rio-orb-label', 'Rio S-Series');
    alive = true;
    await s.page.click('.rio-orb');
    await waitText(s.page, '.titlebar-title', '[Rio S50] 歌曲');
    alive = false;
    plugged = false;
    // the watchdog asks every 30 s; a loaded machine has been seen to take over 45 s for its first beat
    await waitText(s.page, '.connect-notice', '设备已断开', 75000);
    // still there once the scene's own scan has found nothing
    await waitText(s.page, '.connect-text', '未检测到 Rio 设备');
    assert.equal(await textOf(s.page, '.connect-notice'), '设备已断开');
    plugged = true;
    alive = true;
    await waitText(s.page, '.rio-orb-label', 'Rio S-Series', 20000);
    await s.page.click('.rio-orb');
    await waitText(s.page, '.titlebar-title', '[Rio S50] 歌曲');
    await s.page.waitForSelector('.empty-text');
    assert.equal(await s.page.$('.notice-toast'), null);
    await s.page.close();
  });
});
