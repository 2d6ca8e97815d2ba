import { beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { fail, hold, install_fake_bridge, type CallName, type FakeBridge } from './fake_bridge';
import { freshPage, renderRoot, settle } from './page_root';
import type { SongInfo } from '../../src/types';

// Minimised or hidden to the tray, the engine marks the page hidden: the polls that only refresh the
// screen rest, the watchdog and the tray keep working, and each poll looks at once when shown again.

let bridge: FakeBridge;
let AppShell: typeof import('../../src/shell/AppShell').AppShell;
let PlayerBar: typeof import('../../src/player/PlayerBar').PlayerBar;
let root: HTMLElement;
let hidden = false;

const RIO = { vid: '0x045a', pid: '0x5006', vid_num: 0x045a, pid_num: 0x5006, name: 'Rio', manufacturer: '', is_diamond: true };
const SONG: SongInfo = { file_no: 3, size: 1, time: 215, name: 'D:\\track003.mp3', title: '月光下的小镇', artist: '陈默', album: '', bit_rate: 0, mem_unit: 0 };

beforeAll(async () => {
  bridge = install_fake_bridge();
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
  ({ AppShell } = await import('../../src/shell/AppShell'));
  ({ PlayerBar } = await import('../../src/player/PlayerBar'));
});

freshPage(() => bridge);
beforeEach(() => {
  hidden = false;
});

renderRoot((el) => (root = el));

const $ = (sel: string) => root.querySelector(sel) as HTMLElement | null;
const text = (sel: string) => $(sel)?.textContent ?? null;
const count = (cmd: CallName) => bridge.named(cmd).length;
const counts = (...cmds: CallName[]) => cmds.map(count);

async function set_hidden(value: boolean) {
  hidden = value;
  await act(() => {
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await settle();
}

async function click(sel: string) {
  await act(() => $(sel)!.click());
  await settle();
}

async function mount_connected() {
  bridge.answers.is_connected = false;
  bridge.answers.list_usb_devices = [];
  bridge.answers.list_playlists = [];
  bridge.answers.get_webdav_status = { type: 'stopped' };
  bridge.answers.open_device = { connected: true, model: 'Rio S-Series' };
  await act(() => render(<AppShell />, root));
  await settle();
  await click('.connect-illustration');
  expect(text('.titlebar-title')).toContain('[Rio S50] 歌曲');
  bridge.answers.is_connected = true;
}

describe('connected and off screen', () => {
  test('WebDAV status and playlists rest while hidden and load at once when shown; the watchdog keeps its beat', async () => {
    await mount_connected();
    await settle(1000);
    await set_hidden(true);
    const [webdav, playlists, checks] = counts('get_webdav_status', 'list_playlists', 'is_connected');
    await settle(120000);
    expect(counts('get_webdav_status', 'list_playlists')).toEqual([webdav, playlists]);
    expect(count('is_connected')).toBe(checks + 4);

    bridge.answers.get_webdav_status = { type: 'running', addr: 'http://127.0.0.1:8765' };
    await set_hidden(false);
    expect(counts('get_webdav_status', 'list_playlists')).toEqual([webdav + 1, playlists + 2]);
    expect($('.webdav-btn')!.className).toBe('webdav-btn running');
    await settle(3000);
    expect(count('get_webdav_status')).toBe(webdav + 2);
    await settle(57000);
    expect(count('list_playlists')).toBe(playlists + 4);
  });

  test('a player lost while hidden ends the connection and tells the tray', async () => {
    await mount_connected();
    await set_hidden(true);
    bridge.answers.is_connected = fail('USB transport error: timeout');
    await settle(30000);
    expect(text('.connect-notice')).toBe('设备已断开');
    expect(bridge.named('update_tray_tooltip').at(-1)).toEqual({ connected: false, transferring: null });
    // the scene that follows waits for the window too
    const scans = count('list_usb_devices');
    await settle(30000);
    expect(count('list_usb_devices')).toBe(scans);
    await set_hidden(false);
    expect(count('list_usb_devices')).toBe(scans + 1);
  });
});

describe('connect scene off screen', () => {
  test('the scan rests while hidden and looks at once when shown, then every 8 s', async () => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [];
    await act(() => render(<AppShell />, root));
    await settle();
    expect(count('list_usb_devices')).toBe(1);
    await set_hidden(true);
    await settle(40000);
    expect(count('list_usb_devices')).toBe(1);
    bridge.answers.list_usb_devices = [RIO];
    await set_hidden(false);
    expect(count('list_usb_devices')).toBe(2);
    expect($('.rio-orb')).not.toBeNull();
    await settle(8000);
    expect(count('list_usb_devices')).toBe(3);
  });

  test('the retry after a failed orb waits for the window; a scene that stopped scanning stays stopped', async () => {
    bridge.answers.is_connected = false;
    bridge.answers.list_usb_devices = [RIO];
    const opening = hold();
    bridge.answers.open_device_force = opening;
    await act(() => render(<AppShell />, root));
    await settle();
    await click('.rio-orb');
    await set_hidden(true);
    opening.release(fail('busy'));
    await settle(20000);
    expect(count('list_usb_devices')).toBe(1);
    await set_hidden(false);
    expect(count('list_usb_devices')).toBe(2);

    // the force-add dialog stops the scan: hiding and showing the window does not start it
    await click('.connect-force-btn');
    const scans = count('list_usb_devices');
    await set_hidden(true);
    await set_hidden(false);
    await settle(20000);
    expect(count('list_usb_devices')).toBe(scans);
  });
});

describe('player bar off screen', () => {
  test('no polls while hidden; shown again it asks at once, then every 500 ms', async () => {
    bridge.answers.get_playback_state = { is_playing: true, position: 10, duration: 215, is_loading: false };
    await act(() => render(<PlayerBar song={SONG} onClose={() => undefined} />, root));
    await settle(1000);
    expect(count('get_playback_state')).toBe(2);
    await set_hidden(true);
    await settle(10000);
    expect(count('get_playback_state')).toBe(2);
    bridge.answers.get_playback_state = { is_playing: true, position: 75, duration: 215, is_loading: false };
    await set_hidden(false);
    expect(count('get_playback_state')).toBe(3);
    expect([...root.querySelectorAll('.player-time')].map((el) => el.textContent)).toEqual(['1:15', '3:35']);
    await settle(500);
    expect(count('get_playback_state')).toBe(4);
  });
});
