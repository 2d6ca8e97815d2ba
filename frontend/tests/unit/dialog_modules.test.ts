import { beforeAll, describe, expect, test } from 'vitest';
import { fail, hold, install_fake_bridge, type FakeBridge } from './fake_bridge';

let bridge: FakeBridge;
let dialog: typeof import('../../src/bridge/dialog');
let app: typeof import('../../src/bridge/app');

beforeAll(async () => {
  bridge = install_fake_bridge();
  dialog = await import('../../src/bridge/dialog');
  app = await import('../../src/bridge/app');
});

describe('the dialog module', () => {
  test('open and save send their options and answer a path, paths or null', async () => {
    const filters = [{ name: 'MP3', extensions: ['mp3'] }];
    bridge.answers['plugin:dialog|open'] = ['/音乐/a.mp3', '/音乐/b.mp3'];
    await expect(dialog.open({ multiple: true, filters })).resolves.toEqual(['/音乐/a.mp3', '/音乐/b.mp3']);
    bridge.answers['plugin:dialog|open'] = null;
    await expect(dialog.open({ directory: true })).resolves.toBeNull();
    expect(bridge.named('plugin:dialog|open')).toEqual([{ multiple: true, filters }, { directory: true }]);

    bridge.answers['plugin:dialog|save'] = '/home/u/歌单.txt';
    await expect(dialog.save({ title: '导出', defaultPath: '/home/u/歌单.txt', filters })).resolves.toBe('/home/u/歌单.txt');
    bridge.answers['plugin:dialog|save'] = null;
    await expect(dialog.save()).resolves.toBeNull();
    expect(bridge.named('plugin:dialog|save')).toEqual([{ title: '导出', defaultPath: '/home/u/歌单.txt', filters }, {}]);
  });

  // a second click while the first dialog is up (a double click) would open a second dialog and
  // drop what was picked in the first
  test.each([
    ['open', 'open', 'plugin:dialog|open'],
    ['save', 'save', 'plugin:dialog|save'],
    ['open', 'save', 'plugin:dialog|open'],
  ] as const)('a %s call while a dialog is open (%s) opens nothing and answers null', async (first, second, call) => {
    bridge.reset();
    const held = hold();
    bridge.answers[call] = held;
    const picked = dialog[first]();
    await Promise.resolve();
    await expect(dialog[second]()).resolves.toBeNull();
    expect(bridge.calls.map((c) => c.cmd)).toEqual([call]);
    held.release('/音乐/a.mp3');
    await expect(picked).resolves.toBe('/音乐/a.mp3');
    // closed: the next call opens a dialog again
    bridge.answers[`plugin:dialog|${second}`] = '/音乐/b.mp3';
    await expect(dialog[second]()).resolves.toBe('/音乐/b.mp3');
    expect(bridge.calls).toHaveLength(2);
  });

  test('a dialog that fails closes too', async () => {
    bridge.reset();
    bridge.answers['plugin:dialog|open'] = fail('no window');
    await expect(dialog.open()).rejects.toBe('no window');
    bridge.answers['plugin:dialog|open'] = '/音乐/a.mp3';
    await expect(dialog.open()).resolves.toBe('/音乐/a.mp3');
  });

  test('message sends text, title, kind and buttons and answers the chosen button', async () => {
    bridge.answers['plugin:dialog|message'] = (a: Record<string, unknown>) => (a.buttons ? '重试' : 'Ok');
    await expect(dialog.message('已完成', '同步')).resolves.toBe('Ok');
    const buttons = { OkCancelCustom: ['重试', '放弃'] as [string, string] };
    await expect(dialog.message('失败', { title: '上传', kind: 'error', buttons })).resolves.toBe('重试');
    expect(bridge.named('plugin:dialog|message').slice(-2)).toEqual([
      { message: '已完成', title: '同步' },
      { message: '失败', title: '上传', kind: 'error', buttons },
    ]);
  });

  // The shell answers with the chosen button's label, or the role's name for a standard button.
  test.each([
    ['ask', 'standard, yes', undefined, 'YesNo', 'Yes', true],
    ['ask', 'standard, no', undefined, 'YesNo', 'No', false],
    ['ask', 'own yes label, no', { okLabel: '删除' }, { OkCancelCustom: ['删除', 'No'] }, 'No', false],
    ['ask', 'own yes label, yes', { okLabel: '删除' }, { OkCancelCustom: ['删除', 'No'] }, '删除', true],
    ['confirm', 'standard, ok', undefined, 'OkCancel', 'Ok', true],
    ['confirm', 'standard, cancel', undefined, 'OkCancel', 'Cancel', false],
    ['confirm', 'own labels, cancel', { okLabel: '覆盖', cancelLabel: '跳过' }, { OkCancelCustom: ['覆盖', '跳过'] }, '跳过', false],
    ['confirm', 'own cancel label, ok', { cancelLabel: '跳过' }, { OkCancelCustom: ['Ok', '跳过'] }, 'Ok', true],
  ] as const)('%s (%s) goes to the message call', async (name, _, labels, buttons, answer, expected) => {
    bridge.answers['plugin:dialog|message'] = answer;
    const result = await dialog[name]('覆盖现有文件？', { title: '上传', kind: 'warning', ...labels });
    expect(result).toBe(expected);
    expect(bridge.named('plugin:dialog|message').at(-1)).toEqual({
      message: '覆盖现有文件？',
      title: '上传',
      kind: 'warning',
      buttons,
    });
  });

  test('ask and confirm take a title alone', async () => {
    bridge.answers['plugin:dialog|message'] = 'Yes';
    await expect(dialog.ask('继续？', '同步')).resolves.toBe(true);
    expect(bridge.named('plugin:dialog|message').at(-1)).toEqual({ message: '继续？', title: '同步', buttons: 'YesNo' });
  });
});

describe('the version module', () => {
  test('answers the version, and its list of bundle kinds cannot be changed', async () => {
    bridge.answers['plugin:app|version'] = '0.1.0';
    await expect(app.getVersion()).resolves.toBe('0.1.0');
    expect(app.BUNDLE_KINDS).toContain('deb');
    expect(() => (app.BUNDLE_KINDS as unknown as string[]).push('zip')).toThrow();
  });
});
