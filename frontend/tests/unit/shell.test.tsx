import { beforeAll, describe, expect, test } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { fail, hold, install_fake_bridge, type CallName, type FakeBridge } from './fake_bridge';
import { freshPage, renderRoot, settle } from './page_root';

let bridge: FakeBridge;
let AppShell: typeof import('../../src/shell/AppShell').AppShell;
let root: HTMLElement;

const STORAGE_0 = { mem_unit: 0, present: true, size: 2097152, used: 1048576, free: 1048576, size_formatted: '1.0MB used / 1.0MB free / 2.0MB total' };
const RIO = { vid: '0x045a', pid: '0x5006', vid_num: 0x045a, pid_num: 0x5006, name: 'Rio', manufacturer: '', is_diamond: true };

beforeAll(async () => {
  bridge = install_fake_bridge();
  ({ AppShell } = await import('../../src/shell/AppShell'));
});

freshPage(() => bridge);
renderRoot((el) => (root = el));

async function mount() {
  await act(() => render(<AppShell />, root));
  await settle();
}

const $ = (sel: string) => root.querySelector(sel) as HTMLElement | null;
const text = (sel: string) => $(sel)?.textContent ?? null;
const count = (cmd: CallName) => bridge.named(cmd).length;

async function click(sel: string) {
  await act(() => $(sel)!.click());
  await settle();
}

async function connect() {
  bridge.answers.open_device = { connected: true, model: 'Rio S-Series' };
  await click('.connect-illustration');
  expect(text('.titlebar-title')).toContain('[Rio S50] 歌曲');
}

describe('connection watchdog', () => {
  test('every 30 s: a live player only reads unit 0; a lost one ends the connection once', async () => {
    let storageReads = 0;
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [];
    bridge.answers.get_storage = (a: Record<string, unknown>) => (a.memUnit === 0 ? { ...STORAGE_0, free: ++storageReads === 1 ? 1048576 : 0 } : fail('no SD'));
    await mount();
    await connect();
    expect(text('.storage-status-value')).toBe('1.0MB / 2.0MB');
    expect(count('is_connected')).toBe(1);

    bridge.answers.is_connected = true;
    await settle(29999);
    expect(count('is_connected')).toBe(1);
    await settle(1);
    expect(count('is_connected')).toBe(2);
    expect(bridge.named('get_storage').at(-1)).toEqual({ memUnit: 0 });
    // the watchdog's reading is thrown away
    expect(text('.storage-status-value')).toBe('1.0MB / 2.0MB');

    bridge.answers.is_connected = false;
    await settle(30000);
    expect(text('.connect-notice')).toBe('设备已断开');
    expect($('.top-bar')).toBeNull();
    const calls = count('is_connected');
    await settle(120000);
    expect(count('is_connected')).toBe(calls);
    // route and storage are left alone; close_device is not called
    expect(window.location.hash).toBe('#/songs');
    expect(count('close_device')).toBe(0);
  });

  test('a failing check ends the connection too', async () => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [];
    await mount();
    await connect();
    bridge.answers.is_connected = fail('USB transport error: timeout');
    await settle(30000);
    expect(text('.connect-notice')).toBe('设备已断开');
  });

  test('a player found open at start-up runs no watchdog and loads no storage', async () => {
    bridge.answers.is_connected = true;
    window.history.replaceState(null, '', '/#/about');
    await mount();
    expect(text('.titlebar-title')).toBe('[Rio S50] 关于 Sablo');
    await settle(95000);
    expect(count('is_connected')).toBe(1);
    expect(count('get_storage')).toBe(0);
    expect(text('.storage-status-text')).toBe('读取存储信息中…');
  });
});

describe('polls while connected', () => {
  test('playlists twice at connection then every 60 s; WebDAV status at once then every 3 s; both stop on disconnect', async () => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [];
    bridge.answers.list_playlists = (a: Record<string, unknown>) =>
      a.memUnit === 0 ? [{ file_no: 1, size: 1, name: 'D:\\a.pls', title: 'a', mem_unit: 9 }] : fail('no SD');
    bridge.answers.get_webdav_status = { type: 'stopped' };
    await mount();
    expect(count('list_playlists')).toBe(0);
    expect(count('get_webdav_status')).toBe(0);
    await connect();
    bridge.answers.is_connected = true;
    expect(bridge.named('list_playlists')).toEqual([{ memUnit: 0 }, { memUnit: 0 }, { memUnit: 1 }, { memUnit: 1 }]);
    expect(count('get_webdav_status')).toBe(1);
    await settle(9000);
    expect(count('get_webdav_status')).toBe(4);
    await settle(51000);
    expect(count('list_playlists')).toBe(6);

    await click('.device-circle-mini');
    expect(window.location.href).not.toContain('#');
    expect(bridge.named('close_device')).toEqual([{}]);
    const polls = [count('list_playlists'), count('get_webdav_status')];
    await settle(120000);
    expect([count('list_playlists'), count('get_webdav_status')]).toEqual(polls);
  });

  test('a WebDAV status that answers after the connection ended is dropped', async () => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [];
    const first = hold();
    const later = hold();
    let polls = 0;
    bridge.answers.get_webdav_status = (a: Record<string, unknown>) => (++polls === 1 ? first(a) : later(a));
    await mount();
    await connect();
    await click('.device-circle-mini');
    first.release({ type: 'running', addr: 'http://127.0.0.1:8765' });
    await settle();
    await connect();
    expect($('.webdav-btn')!.className).toBe('webdav-btn');
    later.release({ type: 'running', addr: 'http://127.0.0.1:8765' });
    await settle();
    expect($('.webdav-btn')!.className).toBe('webdav-btn running');
  });

  test('the WebDAV button stops a running share and ignores clicks while busy', async () => {
    bridge.answers.is_connected = true;
    bridge.answers.get_webdav_status = { type: 'running', addr: 'http://127.0.0.1:8765' };
    const stopping = hold();
    bridge.answers.stop_webdav = stopping;
    await mount();
    expect($('.webdav-btn')!.className).toBe('webdav-btn running');
    await click('.webdav-btn');
    expect(text('.webdav-btn')).toBe('…');
    expect(($('.webdav-btn') as HTMLButtonElement).disabled).toBe(true);
    stopping.release(null);
    await settle();
    expect(count('stop_webdav')).toBe(1);
    expect(count('start_webdav')).toBe(0);
    expect(text('.webdav-btn')).toBe('虚拟U盘');
    expect($('.webdav-btn')!.className).toBe('webdav-btn');
  });
});

describe('USB scan of the connect scene', () => {
  test('scans every 8 s; an orb attempt pauses it, a failed one restarts it 1 s later', async () => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [RIO];
    const opening = hold();
    bridge.answers.open_device_force = opening;
    await mount();
    expect(count('list_usb_devices')).toBe(1);
    await settle(16000);
    expect(count('list_usb_devices')).toBe(3);

    await click('.rio-orb');
    expect(($('.rio-orb') as HTMLButtonElement).disabled).toBe(true);
    await settle(24000);
    expect(count('list_usb_devices')).toBe(3);
    opening.release(fail('USB transport error: open device: busy'));
    await settle();
    expect(text('.connect-notice')).toBe('连接失败：USB transport error: open device: busy');
    await settle(999);
    expect(count('list_usb_devices')).toBe(3);
    await settle(1);
    expect(count('list_usb_devices')).toBe(4);
    await settle(8000);
    expect(count('list_usb_devices')).toBe(5);
  });

  test('the retry after a failed orb is dropped once the scene has gone', async () => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [RIO];
    let opens = 0;
    bridge.answers.open_device_force = () => (++opens === 1 ? fail('busy') : { connected: true, model: 'USB 0x045a:0x5006' });
    await mount();
    await click('.rio-orb');
    expect(text('.connect-notice')).toBe('连接失败：busy');
    await click('.connect-force-btn');
    await click('.usb-device-item');
    expect(text('.titlebar-title')).toContain('[Rio S50] 歌曲');
    const scans = count('list_usb_devices');
    await settle(20000);
    expect(count('list_usb_devices')).toBe(scans);
  });

  test('the illustration pauses the scan while it connects and scans again after a failure', async () => {
    const text_ = 'no Rio S-Series device found (vid=0x045a, pids=[20485, 20486, 20487, 20489])';
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [];
    const opening = hold();
    bridge.answers.open_device = opening;
    await mount();
    await click('.connect-illustration');
    expect(text('.connect-text')).toBe('正在连接…');
    await click('.connect-illustration');
    await settle(16000);
    expect(count('list_usb_devices')).toBe(1);
    expect(count('open_device')).toBe(1);
    opening.release(fail(text_));
    await settle();
    expect(text('.connect-notice')).toBe('连接失败：' + text_);
    expect(count('list_usb_devices')).toBe(2);
    await settle(8000);
    expect(count('list_usb_devices')).toBe(3);
  });

  test('each scan shows the scanning text until it answers', async () => {
    bridge.answers.is_connected = false;
    const scan = hold();
    bridge.answers.list_usb_devices = scan;
    await mount();
    expect(text('.connect-text')).toBe('正在扫描 USB 设备…');
    scan.release([]);
    await settle();
    expect(text('.connect-text')).toBe('未检测到 Rio 设备，请连接后自动识别');
    await settle(8000);
    expect(text('.connect-text')).toBe('正在扫描 USB 设备…');
    scan.release(fail('USB transport error: list_devices: x'));
    await settle();
    expect(text('.connect-text')).toBe('未检测到 Rio 设备，请连接后自动识别');
    expect($('.connect-notice')).toBeNull();
  });
});

describe('leaving the demo', () => {
  test('"断开并返回" turns demo mode off: the scene finds a plugged-in player, and connecting asks the back end', async () => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [];
    await mount();
    await click('.connect-demo-btn');
    expect(text('.titlebar-title')).toContain('[Rio S50] 歌曲');
    const before = bridge.calls.length;
    await click('.device-circle-mini');
    // the demo answered the disconnect; nothing after it is answered by the demo
    expect(bridge.calls.slice(before).map((c) => c.cmd)).not.toContain('close_device');

    const scans = count('list_usb_devices');
    expect(scans).toBeGreaterThanOrEqual(2);
    bridge.answers.open_device = fail('no Rio S-Series device found');
    await click('.connect-illustration');
    expect(count('open_device')).toBe(1);
    expect(text('.connect-notice')).toBe('连接失败：no Rio S-Series device found');
    expect($('.menu-bar')).toBeNull();

    bridge.answers.list_usb_devices = [RIO];
    await settle(8000);
    expect($('.rio-orb')).not.toBeNull();
  });
});

describe('a batch the player cut short', () => {
  const song = (file_no: number, title: string) => ({ file_no, mem_unit: 0, name: `D:\\${title}.mp3`, title, size: 1000 });
  const SONGS = [song(1, 'A [MV]'), song(2, 'B [MV]'), song(3, 'C [MV]'), song(4, 'D [MV]')];
  const OUTCOMES = [
    { file_no: 1, mem_unit: 0, success: true, original: 'A [MV]', new_title: 'A', error: '', result: 'changed' as const },
    {
      file_no: 2,
      mem_unit: 0,
      success: false,
      original: 'B [MV]',
      new_title: 'B',
      error: 'USB transport error: LIBUSB_ERROR_NO_DEVICE',
      result: 'failed' as const,
    },
    { file_no: 3, mem_unit: 0, success: false, original: 'C [MV]', new_title: 'C', error: '设备未连接', result: 'not_tried' as const },
    { file_no: 4, mem_unit: 0, success: false, original: 'D [MV]', new_title: 'D', error: '设备未连接', result: 'not_tried' as const },
  ];
  const byText = (sel: string, wanted: string) => [...root.querySelectorAll(sel)].find((el) => el.textContent === wanted) as HTMLElement;

  // the answer comes before the watchdog sees the player gone, or after, once the list has left
  test.each([['before'], ['after']])('keeps its result on the connect scene until closed (answer %s the scene changes)', async (when) => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [];
    bridge.answers.get_storage = (a: Record<string, unknown>) => (a.memUnit === 0 ? STORAGE_0 : fail('no SD'));
    bridge.answers.list_songs = (a: Record<string, unknown>) => (a.memUnit === 0 ? SONGS : []);
    bridge.answers.preview_strip = SONGS.map((s) => ({ file_no: s.file_no, mem_unit: 0, original: s.title, new_title: s.title.slice(0, 1), changed: true }));
    const batch = hold();
    bridge.answers.batch_strip_all_songs = batch;
    await mount();
    await connect();
    await act(() => byText('.batch-btn', '更多').click());
    await act(() => byText('.batch-more-item', '全部去词').click());
    await settle();
    await click('.modal-btn.primary');
    expect(count('batch_strip_all_songs')).toBe(1);

    bridge.answers.is_connected = false;
    bridge.answers.list_songs = fail('设备未连接');
    if (when === 'before') {
      batch.release(OUTCOMES);
      await settle();
    }
    await settle(30000);
    expect(text('.connect-notice')).toBe('设备已断开');
    if (when === 'after') {
      batch.release(OUTCOMES);
      await settle();
    }
    expect(text('.batch-report h3')).toBe('去词（全部）结果');
    expect(text('.batch-report .batch-result-error')).toContain('设备已断开：更改 1 项，失败 1 项，未执行 2 项');
    expect(text('.batch-report .batch-result-error-detail')).toBe('B [MV]: USB transport error: LIBUSB_ERROR_NO_DEVICE');
    await settle(120000);
    expect($('.batch-report')).not.toBeNull();
    await click('.batch-report .modal-btn.primary');
    expect($('.batch-report')).toBeNull();
  });
});
