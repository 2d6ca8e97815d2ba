import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { fail, hold, install_fake_bridge, type FakeBridge } from './fake_bridge';
import type { TransferEntry } from '../../src/types';
import type { UploadTextOptions } from '../../src/settings';
import type { BatchReport } from '../../src/shell/batch_report';

let bridge: FakeBridge;
let mod: typeof import('../../src/shell/upload_run');

beforeAll(async () => {
  bridge = install_fake_bridge();
  mod = await import('../../src/shell/upload_run');
});

const OPTS: UploadTextOptions = {
  applySlug: true,
  applyStrip: false,
  stripParentheses: true,
  stripQuotes: true,
  stripQualityTags: true,
  customStopWords: ['live'],
};

// A shell that records what the run shows.
function shell() {
  const seen = {
    notices: [] as (string | null)[],
    uploading: false,
    uploadingChanges: [] as boolean[],
    entries: [] as TransferEntry[],
    shown: 0,
    refreshed: 0,
    storage: 0,
    reports: [] as BatchReport[],
    options: OPTS,
  };
  const runner = new mod.UploadRunner({
    set_notice: (t) => seen.notices.push(t),
    show_transfers: () => seen.shown++,
    set_uploading: (on) => {
      seen.uploading = on;
      seen.uploadingChanges.push(on);
    },
    set_entries: (e) => (seen.entries = e),
    text_options: () => seen.options,
    refresh_storage: async () => {
      seen.storage++;
    },
    refreshed: () => seen.refreshed++,
    report: (r) => seen.reports.push(r),
  });
  return { seen, runner, last: () => seen.notices[seen.notices.length - 1] };
}

const ok = (path: string) => [{ path, success: true, file_no: 7, error: '', result: 'changed' }];

async function flush(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  vi.useFakeTimers();
  bridge.reset();
});

afterEach(() => vi.useRealTimers());

describe('entry names', () => {
  test.each([
    ['/music/a.mp3', 'a.mp3'],
    ['C:\\x\\y.mp3', 'y.mp3'],
    ['C:/x\\y z.mp3', 'y z.mp3'],
    ['a/', 'a/'],
    ['C:\\x\\', 'C:\\x\\'],
    ['plain.mp3', 'plain.mp3'],
  ])('%s shows as %s', (path, name) => expect(mod.entry_name(path)).toBe(name));
});

describe('a run', () => {
  test('three files to the SD card, one call each, then the summary, the refresh and the tail', async () => {
    const { seen, runner } = shell();
    bridge.answers.expand_paths = ['/m/a.mp3', '/m/b.mp3', '/m/c.mp3'];
    bridge.answers.upload_song_batch = (a: Record<string, unknown>) => ok((a.paths as string[])[0]);
    let returned = false;
    const run = runner.run(['/m'], 1).then(() => (returned = true));
    expect(seen.uploading).toBe(true);
    expect(seen.notices).toEqual([null]);
    expect(seen.shown).toBe(1);
    await flush();
    await run;
    expect(bridge.named('expand_paths')).toEqual([{ paths: ['/m'] }]);
    expect(bridge.named('upload_song_batch')).toEqual(['/m/a.mp3', '/m/b.mp3', '/m/c.mp3'].map((p) => ({ paths: [p], memUnit: 1, textOpts: OPTS })));
    expect(seen.entries.map((e) => [e.name, e.status])).toEqual([
      ['a.mp3', 'done'],
      ['b.mp3', 'done'],
      ['c.mp3', 'done'],
    ]);
    expect(seen.notices.at(-1)).toBe('上传完成：成功 3 首');
    expect([seen.storage, seen.refreshed, returned]).toEqual([1, 1, true]);

    // the entries stay for 1,500 ms, then the run is over
    await flush(1499);
    expect(seen.uploading).toBe(true);
    expect(seen.entries).toHaveLength(3);
    await flush(1);
    expect(seen.uploading).toBe(false);
    expect(seen.entries).toEqual([]);
  });

  test('failures: an outcome without success, an empty answer and a failed call; the run goes on', async () => {
    const { seen, runner } = shell();
    bridge.answers.expand_paths = ['/1.mp3', '/2.mp3', '/3.mp3', '/4.mp3', '/5.mp3'];
    const answers: Record<string, unknown> = {
      '/1.mp3': ok('/1.mp3'),
      '/2.mp3': [{ path: '/2.mp3', success: false, file_no: 0, error: '空间不足', result: 'failed' }],
      '/3.mp3': [],
      '/4.mp3': fail('USB transport error: timeout'),
      '/5.mp3': ok('/5.mp3'),
    };
    const notices: (string | null)[] = [];
    bridge.answers.upload_song_batch = (a: Record<string, unknown>) => {
      notices.push(seen.notices.at(-1) ?? null);
      return answers[(a.paths as string[])[0]];
    };
    await Promise.all([runner.run(['/'], 0), flush()]);
    // each failure notice replaces the one before; the summary replaces the last
    expect(notices.slice(2)).toEqual(['上传失败：空间不足', '上传失败：未知错误', '上传异常：USB transport error: timeout']);
    expect(seen.notices.at(-1)).toBe('上传完成：成功 2 首，失败 3 首');
    expect(seen.entries.map((e) => [e.status, e.error])).toEqual([
      ['done', undefined],
      ['failed', '空间不足'],
      ['failed', '未知错误'],
      ['failed', 'USB transport error: timeout'],
      ['done', undefined],
    ]);
    await flush(1500);
    expect(seen.entries).toEqual([]);
  });

  test('progress goes to the entry being sent; a file without any ends done at 0 of 0', async () => {
    const { seen, runner } = shell();
    bridge.answers.expand_paths = ['/a.mp3', '/b.mp3'];
    const first = hold();
    const second = hold();
    bridge.answers.upload_song_batch = (a: Record<string, unknown>) => ((a.paths as string[])[0] === '/a.mp3' ? first(a) : second(a));
    runner.progress({ transferred: 1, total: 2 }); // no entry yet: nothing changes
    const run = runner.run(['/'], 0);
    await flush();
    expect(seen.entries.map((e) => e.status)).toEqual(['uploading', 'pending']);
    runner.progress({ transferred: 100, total: 400 });
    runner.progress({ transferred: 300, total: 400 });
    expect(seen.entries[0]).toMatchObject({ transferred: 300, total: 400, status: 'uploading' });
    first.release(ok('/a.mp3'));
    await flush();
    expect(seen.entries[0]).toMatchObject({ transferred: 400, total: 400, status: 'done' });
    second.release(ok('/b.mp3'));
    await flush();
    await run;
    expect(seen.entries[1]).toMatchObject({ transferred: 0, total: 0, status: 'done' });
  });

  test('no MP3 found: the notice, no entries and no tail', async () => {
    const { seen, runner } = shell();
    bridge.answers.expand_paths = [];
    await Promise.all([runner.run(['/empty'], 0), flush()]);
    expect(seen.notices.at(-1)).toBe('没有找到 MP3 文件');
    expect(seen.uploadingChanges).toEqual([true, false]);
    expect(seen.entries).toEqual([]);
    expect(bridge.named('upload_song_batch')).toEqual([]);
    expect(seen.storage).toBe(0);
  });

  test('a failed expansion: its text, no entries, and the run ends 1,500 ms later', async () => {
    const { seen, runner } = shell();
    bridge.answers.expand_paths = fail('路径不存在');
    await Promise.all([runner.run(['/x'], 0), flush()]);
    expect(seen.notices.at(-1)).toBe('上传失败：路径不存在');
    expect(seen.uploading).toBe(true);
    await flush(1500);
    expect(seen.uploading).toBe(false);
    expect(seen.storage).toBe(0);
  });
});

describe('a run asked for while one is active', () => {
  test('during the uploads or the tail it waits, then runs with the settings of its own start', async () => {
    const { seen, runner } = shell();
    bridge.answers.expand_paths = (a: Record<string, unknown>) => (a.paths as string[]).map((p) => p + '/x.mp3');
    const held = hold();
    bridge.answers.upload_song_batch = held;
    const first = runner.run(['/one'], 0);
    await flush();
    let secondDone = false;
    const second = runner.run(['/two'], 1).then(() => (secondDone = true));
    let thirdDone = false;
    const third = runner.run(['/three'], 0).then(() => (thirdDone = true));
    expect(bridge.named('expand_paths')).toHaveLength(1);

    held.release(ok('/one/x.mp3'));
    await flush();
    await first;
    // in the tail: still waiting; a new choice of settings is taken by the next run
    seen.options = { ...OPTS, applySlug: false };
    await flush(1499);
    expect(bridge.named('expand_paths')).toHaveLength(1);
    await flush(1);
    expect(bridge.named('expand_paths')).toEqual([{ paths: ['/one'] }, { paths: ['/two'] }]);
    expect(seen.uploading).toBe(true);
    expect(seen.shown).toBe(2);
    expect(seen.entries.map((e) => e.name)).toEqual(['x.mp3']);

    held.release(ok('/two/x.mp3'));
    await flush();
    expect(secondDone).toBe(true);
    expect(thirdDone).toBe(false);
    expect(bridge.named('upload_song_batch')[1]).toEqual({ paths: ['/two/x.mp3'], memUnit: 1, textOpts: { ...OPTS, applySlug: false } });
    await flush(1500);
    held.release(ok('/three/x.mp3'));
    await flush(1500);
    await Promise.all([second, third]);
    expect(thirdDone).toBe(true);
    expect(bridge.named('expand_paths').map((a) => a.paths)).toEqual([['/one'], ['/two'], ['/three']]);
    expect(seen.uploading).toBe(false);
  });
});

describe('transferring', () => {
  test.each([
    [false, [], false],
    [true, [], false],
    [true, ['done', 'uploading'], true],
    [true, ['pending'], true],
    [true, ['done', 'failed'], false],
    [false, ['pending'], false],
  ] as const)('uploading %s with %j: %s', (uploading, statuses, expected) => {
    const entries = statuses.map((status) => ({ name: 'a', transferred: 0, total: 0, status }));
    expect(mod.is_transferring(uploading, entries)).toBe(expected);
  });
});

describe('a run the player cut short', () => {
  // the player goes while b.mp3 is sent: the files after it are not sent, each call would fail at once
  test.each([
    ['an outcome', (path: string) => [{ path, success: false, file_no: -1, error: '设备未连接', result: 'not_tried' }], '设备未连接'],
    ['a refused call', () => fail('设备未连接'), '设备未连接'],
    ['the quit', (path: string) => [{ path, success: false, file_no: -1, error: '应用正在退出，未执行', result: 'not_tried' }], '应用正在退出，未执行'],
    ['a call refused by the quit', () => fail('应用正在退出，未执行'), '应用正在退出，未执行'],
  ])('stops at the first file not tried (%s); the report, the notice and the view count alike', async (_, gone, why) => {
    const { seen, runner } = shell();
    bridge.answers.expand_paths = ['/m/a.mp3', '/m/b.mp3', '/m/c.mp3', '/m/d.mp3'];
    let n = 0;
    bridge.answers.upload_song_batch = ({ paths }) => {
      const path = (paths as string[])[0];
      n++;
      if (n === 1) return ok(path);
      if (n === 2) return [{ path, success: false, file_no: -1, error: 'USB transport error: LIBUSB_ERROR_NO_DEVICE', result: 'failed' }];
      return gone(path);
    };
    const done = runner.run(['/m'], 0);
    await flush();
    expect(bridge.named('upload_song_batch')).toHaveLength(3);
    expect(seen.entries.map((e) => [e.name, e.status, e.error ?? ''])).toEqual([
      ['a.mp3', 'done', ''],
      ['b.mp3', 'failed', 'USB transport error: LIBUSB_ERROR_NO_DEVICE'],
      ['c.mp3', 'not_tried', why],
      ['d.mp3', 'not_tried', '设备未连接'],
    ]);
    expect(seen.reports).toEqual([
      { title: '上传结果', head: '设备已断开：上传 1 项，失败 1 项，未执行 2 项', detail: 'b.mp3: USB transport error: LIBUSB_ERROR_NO_DEVICE' },
    ]);
    expect(seen.notices.at(-1)).toBe('上传完成：成功 1 首，失败 1 首，未执行 2 首');
    await flush(mod.UPLOAD_TAIL_MS);
    await done;
  });

  // the player went while b.mp3 was on the wire: it may be stored or not, and nothing after it is sent
  test('a file whose outcome is unknown ends the run, counted apart from the failures', async () => {
    const { seen, runner } = shell();
    bridge.answers.expand_paths = ['/m/a.mp3', '/m/b.mp3', '/m/c.mp3'];
    bridge.answers.upload_song_batch = ({ paths }) => {
      const path = (paths as string[])[0];
      if (path === '/m/a.mp3') return ok(path);
      return [{ path, success: false, file_no: -1, error: '设备已断开，结果未知', result: 'unknown' }];
    };
    const done = runner.run(['/m'], 0);
    await flush();
    expect(bridge.named('upload_song_batch')).toHaveLength(2);
    expect(seen.entries.map((e) => [e.name, e.status, e.error ?? ''])).toEqual([
      ['a.mp3', 'done', ''],
      ['b.mp3', 'unknown', '设备已断开，结果未知'],
      ['c.mp3', 'not_tried', '设备未连接'],
    ]);
    expect(seen.reports).toEqual([{ title: '上传结果', head: '设备已断开：上传 1 项，失败 0 项，未执行 1 项，结果未知 1 项', detail: null }]);
    expect(seen.notices.at(-1)).toBe('上传完成：成功 1 首，未执行 1 首，结果未知 1 首');
    await flush(mod.UPLOAD_TAIL_MS);
    await done;
  });
});
