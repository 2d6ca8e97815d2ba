import { beforeAll, describe, expect, test } from 'vitest';
import { fail, hold, install_fake_bridge, type Answer, type FakeBridge } from './fake_bridge';

let bridge: FakeBridge;
let api: typeof import('../../src/bridge');

// names the command table does not have, sent as the bridge would send any name
const call_named = (name: string) => api.invoke_command(name as 'is_connected') as Promise<unknown>;
const answers_by_any_name = () => bridge.answers as Record<string, Answer>;

beforeAll(async () => {
  bridge = install_fake_bridge();
  api = await import('../../src/bridge');
});

describe('invoke_command', () => {
  test('passes the name and arguments through and resolves with the answer', async () => {
    bridge.answers.get_storage = (a: Record<string, unknown>) => ({ mem_unit: a.memUnit, present: true });
    await expect(api.invoke_command('get_storage', { memUnit: 1 })).resolves.toEqual({ mem_unit: 1, present: true });
    await expect(api.invoke_command('is_connected')).resolves.toBeUndefined();
    expect(bridge.calls.slice(-2)).toEqual([
      { cmd: 'get_storage', args: { memUnit: 1 } },
      { cmd: 'is_connected', args: {} },
    ]);
  });

  test('null answers resolve with no value; false, 0 and empty texts stay', async () => {
    answers_by_any_name().a = null;
    answers_by_any_name().b = false;
    answers_by_any_name().c = 0;
    answers_by_any_name().d = '';
    const got = await Promise.all(['a', 'b', 'c', 'd'].map((c) => call_named(c)));
    expect(got).toEqual([undefined, false, 0, '']);
  });

  test('a failure rejects with the text unchanged', async () => {
    const text = 'device error: 存储空间不足：需要 5 字节（5B），仅有 0 字节空闲（0B）。"quoted"\n';
    bridge.answers.upload_song = fail(text);
    await expect(api.invoke_command('upload_song', { path: '/a.mp3', memUnit: 0 })).rejects.toBe(text);
    expect(api.error_text(text)).toBe(text);
    expect(api.error_text(new Error('boom'))).toBe('boom');
  });

  test('overlapping calls each get their own answer, in whatever order they come', async () => {
    const slow = hold();
    answers_by_any_name().slow = slow;
    answers_by_any_name().fast = 'fast';
    const order: string[] = [];
    const p1 = call_named('slow').then((v) => order.push(String(v)));
    const p2 = call_named('fast').then((v) => order.push(String(v)));
    await p2;
    slow.release('slow');
    await p1;
    expect(order).toEqual(['fast', 'slow']);
  });

  test('window, version and dialog calls go to the framework by name', async () => {
    bridge.answers['plugin:app|version'] = '0.1.0';
    bridge.answers['plugin:dialog|open'] = ['/music/a.mp3'];
    bridge.answers['plugin:window|is_maximized'] = true;
    expect(await api.app_version()).toBe('0.1.0');
    expect(await api.app_window.is_maximized()).toBe(true);
    const filters = [{ name: 'MP3', extensions: ['mp3'] }];
    expect(await api.open_dialog({ multiple: true, filters })).toEqual(['/music/a.mp3']);
    expect(bridge.named('plugin:dialog|open')).toEqual([{ multiple: true, filters }]);
  });
});

describe('listen', () => {
  test('each subscription gets the parsed payload until it is ended', async () => {
    const seen: unknown[] = [];
    const stop1 = api.listen('upload-progress', (p) => seen.push(['one', p]));
    const stop2 = api.listen('upload-progress', (p) => seen.push(['two', p]));
    await call_named('noop');
    bridge.emit('upload-progress', { transferred: 16384, total: 40000 });
    bridge.emit('rename-progress', { current: 1 });
    stop1();
    bridge.emit('upload-progress', { transferred: 40000, total: 40000 });
    stop2();
    bridge.emit('upload-progress', { transferred: 1, total: 1 });
    bridge.emit('window-close-requested');
    expect(seen).toEqual([
      ['one', { transferred: 16384, total: 40000 }],
      ['two', { transferred: 16384, total: 40000 }],
      ['two', { transferred: 40000, total: 40000 }],
    ]);
  });
});

describe('demo mode', () => {
  test('once on, every command is answered in the page and none reaches the bridge', async () => {
    expect(api.is_demo_mode()).toBe(false);
    api.set_demo_mode(true);
    const before = bridge.calls.length;
    bridge.answers.list_songs = fail('设备未连接');
    const songs = (await api.invoke_command('list_songs', { memUnit: 1 })) as unknown[];
    expect(songs).toHaveLength(10);
    await expect(api.invoke_command('open_device')).resolves.toBeUndefined();
    expect(bridge.calls.length).toBe(before);
    // the framework's own calls still go out
    await api.app_window.minimize();
    expect(bridge.calls.at(-1)?.cmd).toBe('plugin:window|minimize');
  });
});
