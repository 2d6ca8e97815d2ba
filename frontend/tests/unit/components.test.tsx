import { beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { render, type ComponentChild } from 'preact';
import { act } from 'preact/test-utils';
import { useState } from 'preact/hooks';
import { fail, hold, install_fake_bridge, type FakeBridge } from './fake_bridge';
import { renderRoot } from './page_root';
import type { StorageInfo, StoragePair } from '../../src/types';

let bridge: FakeBridge;
let TitleBar: typeof import('../../src/shell/TitleBar').TitleBar;
let StorageStatusBar: typeof import('../../src/storage/StorageStatusBar').StorageStatusBar;
let DeviceInfoView: typeof import('../../src/storage/DeviceInfoView').DeviceInfoView;
let fetch_storage: typeof import('../../src/storage/storage_source').fetch_storage;
let ConfirmDialog: typeof import('../../src/shell/ConfirmDialog').ConfirmDialog;
let root: HTMLElement;

beforeAll(async () => {
  bridge = install_fake_bridge();
  ({ TitleBar } = await import('../../src/shell/TitleBar'));
  ({ StorageStatusBar } = await import('../../src/storage/StorageStatusBar'));
  ({ DeviceInfoView } = await import('../../src/storage/DeviceInfoView'));
  ({ fetch_storage } = await import('../../src/storage/storage_source'));
  ({ ConfirmDialog } = await import('../../src/shell/ConfirmDialog'));
  // the version module is loaded on first use; load it once up front so answers come in a few turns
  await import('../../src/bridge/app');
});

beforeEach(() => {
  bridge.reset();
});

renderRoot((el) => (root = el));

async function settle() {
  for (let i = 0; i < 6; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

async function show(node: ComponentChild) {
  await act(() => render(node, root));
  await settle();
}

const $ = (sel: string) => root.querySelector(sel) as HTMLElement | null;
const texts = (sel: string) => [...root.querySelectorAll(sel)].map((el) => el.textContent);
async function click(el: HTMLElement | null) {
  await act(() => el!.click());
  await settle();
}
const button = (label: string) => [...root.querySelectorAll('button')].find((b) => b.textContent === label) ?? null;

describe('title bar', () => {
  test.each([
    [null, false, '首页', '0.1.0', '首页 Sablo Ver 0.1.0'],
    ['Rio S50', false, '歌曲', '0.1.0', '[Rio S50] 歌曲 Sablo Ver 0.1.0'],
    ['Rio', true, '传输', '0.1.0', '[Rio] [正在传输] 传输 Sablo Ver 0.1.0'],
    ['Rio S30S', true, '首页', null, '[Rio S30S] [正在传输] 首页 Sablo'],
  ])('title for %s, transmitting %s', async (device, transmitting, page, version, title) => {
    bridge.answers['plugin:app|version'] = version === null ? fail('no version') : version;
    await show(<TitleBar deviceLabel={device} transmitting={transmitting} pageLabel={page} />);
    expect($('.titlebar-title')!.textContent).toBe(title);
  });

  test('while transmitting, close and close requests show the guard; only "强制关闭" destroys', async () => {
    await show(<TitleBar deviceLabel="Rio S50" transmitting pageLabel="传输" />);
    await click($('.titlebar-btn.close'));
    expect(bridge.named('plugin:window|close')).toEqual([]);
    expect($('.modal-backdrop .danger-header h3')!.textContent).toBe('危险操作');
    expect(texts('.danger-text')).toEqual(['正在传输文件，此时关闭软件可能导致：', '确定要强制关闭吗？']);
    expect(texts('.danger-list li')).toEqual(['设备上的歌曲数据损坏', '传输中断，文件不完整', '设备需重新插拔才能恢复']);
    await click(button('继续传输'));
    expect($('.modal-backdrop')).toBeNull();

    bridge.emit('window-close-requested');
    await settle();
    expect($('.modal-backdrop')).not.toBeNull();
    expect(bridge.named('plugin:window|destroy')).toEqual([]);
    await click(button('×'));
    expect($('.modal-backdrop')).toBeNull();

    // a destroy that fails falls back to a close request
    bridge.answers['plugin:window|destroy'] = fail('refused');
    await click($('.titlebar-btn.close'));
    await click(button('强制关闭'));
    expect($('.modal-backdrop')).toBeNull();
    expect(bridge.named('plugin:window|destroy')).toHaveLength(1);
    expect(bridge.named('plugin:window|close')).toHaveLength(1);
  });

  test('after the transfer, close requests go through; the guard stays until closed', async () => {
    await show(<TitleBar deviceLabel="Rio S50" transmitting pageLabel="传输" />);
    const versionAsks = bridge.named('plugin:app|version').length;
    bridge.emit('window-close-requested');
    await settle();
    expect($('.modal-backdrop')).not.toBeNull();
    await show(<TitleBar deviceLabel="Rio S50" transmitting={false} pageLabel="传输" />);
    // a change of transmitting subscribes again and asks again
    expect(bridge.named('plugin:app|version').length).toBe(versionAsks + 1);
    expect($('.modal-backdrop')).not.toBeNull();
    bridge.emit('window-close-requested');
    await settle();
    expect(bridge.named('plugin:window|destroy')).toHaveLength(1);
    await click($('.titlebar-btn.close'));
    expect(bridge.named('plugin:window|close')).toHaveLength(1);
  });

  test('gone title bars hear no more window events', async () => {
    await show(<TitleBar deviceLabel={null} transmitting={false} pageLabel="首页" />);
    await act(() => render(null, root));
    bridge.emit('window-close-requested');
    bridge.emit('window-resized', {});
    await settle();
    expect(bridge.named('plugin:window|destroy')).toEqual([]);
    expect(bridge.named('plugin:window|is_maximized')).toHaveLength(1);
  });
});

const rec = (unit: number, size: number, used: number, present = size > 0): StorageInfo => ({
  mem_unit: unit,
  present,
  size,
  used,
  free: size - used,
  size_formatted: `${unit}-formatted`,
});

describe('storage status bar', () => {
  test.each<[string, StoragePair, string[][]]>([
    ['nothing read yet', { internal: null, sd: null }, []],
    [
      'both units',
      { internal: rec(0, 1048576, 262144), sd: rec(1, 2048, 2048) },
      [
        ['storage-status-item', '内置', '768.0KB / 1.0MB', '25%'],
        ['storage-status-item', 'SD', '0B / 2.0KB', '100%'],
      ],
    ],
    [
      'no SD record',
      { internal: rec(0, 100, 50), sd: null },
      [
        ['storage-status-item', '内置', '50B / 100B', '50%'],
        ['storage-status-item dim', 'SD', '未插入', ''],
      ],
    ],
    ['SD not present', { internal: rec(0, 0, 0), sd: rec(1, 0, 0, false) }, [['storage-status-item', '内置', '0B / 0B', '0%']]],
    ['only SD', { internal: null, sd: rec(1, 10, 1) }, [['storage-status-item', 'SD', '9B / 10B', '10%']]],
  ])('%s', async (_, storage, items) => {
    await show(<StorageStatusBar storage={storage} />);
    const got = [...root.querySelectorAll('.storage-status-item')].map((el) => [
      el.className,
      el.querySelector('.storage-status-label')!.textContent!,
      el.querySelector('.storage-status-value')!.textContent!,
      (el.querySelector('.storage-status-mini-fill') as HTMLElement | null)?.style.width ?? '',
    ]);
    expect(got).toEqual(items);
    expect($('.storage-status-text')?.textContent ?? null).toBe(items.length === 0 ? '读取存储信息中…' : null);
  });

  test('the SD fill is orange, the internal one not', async () => {
    await show(<StorageStatusBar storage={{ internal: rec(0, 10, 1), sd: rec(1, 10, 1) }} />);
    expect([...root.querySelectorAll('.storage-status-mini-fill')].map((el) => el.className)).toEqual([
      'storage-status-mini-fill',
      'storage-status-mini-fill sd',
    ]);
  });
});

describe('device information view', () => {
  const cards = () =>
    [...root.querySelectorAll('.storage-card')].map((el) => [
      el.className,
      el.textContent,
      (el.querySelector('.storage-bar-fill') as HTMLElement | null)?.style.width ?? '',
    ]);

  test('both cards, a missing SD card, and a failed reload that keeps the cards', async () => {
    let sdFails = false;
    const storage = hold();
    bridge.answers.get_storage = (a: Record<string, unknown>) => (a.memUnit === 0 ? storage(a) : sdFails ? fail('no SD') : rec(1, 0, 0, false));
    // the shell holds the records the view reads
    let kept: StoragePair = { internal: null, sd: null };
    function Shell({ refreshKey }: { refreshKey: number }) {
      const [pair, keep] = useState<StoragePair>(kept);
      kept = pair;
      return <DeviceInfoView refreshKey={refreshKey} storage={{ pair, fetch: fetch_storage, keep }} />;
    }
    await show(<Shell refreshKey={0} />);
    expect($('.loading-text')!.textContent).toBe('加载中…');
    expect(($('.refresh-btn') as HTMLButtonElement).disabled).toBe(true);
    storage.release(rec(0, 2097152, 524288));
    await settle();
    expect(cards()).toEqual([
      ['storage-card', '内置存储0-formatted已用 512.0KB / 可用 1.5MB', '25%'],
      ['storage-card', 'SD 卡1-formatted已用 0B / 可用 0B', '0%'],
    ]);

    sdFails = true;
    await click($('.refresh-btn'));
    storage.release(rec(0, 2097152, 524288));
    await settle();
    expect(cards()[1]).toEqual(['storage-card empty', 'SD 卡未插入', '']);
    expect(kept.sd).toBeNull();

    bridge.answers.get_storage = fail('设备未连接');
    await show(<Shell refreshKey={1} />);
    expect($('.error-banner')!.textContent).toBe('加载失败: 设备未连接');
    expect(cards()).toHaveLength(2);
    expect(kept.internal).not.toBeNull();
    expect(bridge.named('get_storage').map((a) => a.memUnit)).toEqual([0, 1, 0, 1, 0]);
  });
});

describe('confirm dialog', () => {
  // clicks and keys that come before the page has drawn the dialog away still reach it
  test('its first answer is its only one', async () => {
    const answers: string[] = [];
    const request = { title: '删除歌曲', message: 'm', danger: true, onConfirm: () => void answers.push('confirm') };
    await show(<ConfirmDialog state={request} onClose={() => answers.push('close')} />);
    const [cancel, confirm] = [...root.querySelectorAll<HTMLButtonElement>('.confirm-btn')];
    confirm.click();
    confirm.click();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    cancel.click();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(answers).toEqual(['confirm', 'close']);
  });
});
