import { describe, expect, test } from 'vitest';
import { bare_file_name, bit_rate_text, download_name, failure_list, rename_item, time_text } from '../../src/songs/song_fields';
import { batch_mode, changed_items, done_title, result_summary } from '../../src/songs/batch_state';
import type { SongInfo } from '../../src/types';

const song = (title: string, name: string): SongInfo => ({ file_no: 7, size: 1, time: 1, name, title, artist: '', album: '', bit_rate: 0, mem_unit: 1 });

describe('work item of a rename or repair', () => {
  test.each([
    ['南方的风', 'D:\\track001.mp3', '南方的风'],
    ['', 'D:\\赛马.mp3', '赛马'],
    ['', 'D:\\Live.At.Home.MP3', 'Live.At.Home'],
    ['', 'music/a/b.mp3', 'b'],
    ['', 'D:\\noext', 'noext'],
    ['', '', ''],
  ])('title %j, name %j', (title, name, expected) => {
    expect(rename_item(song(title, name))).toEqual({ fileNo: 7, memUnit: 1, title: expected });
  });

  // the back end compares an item's title with the record's shown title, which it cuts this way
  test('bare file name drops only the last extension, a leading dot included, as the back end does', () => {
    expect(['.hidden', 'D:\\.mp3', 'D:\\a.b.c', 'x/'].map(bare_file_name)).toEqual(['', '', 'a.b', '']);
  });
});

describe('cells and texts of the songs view', () => {
  test.each([
    [24576, '192kbps'],
    [40960, '320kbps'],
    [127, '0kbps'],
    [0, '—'],
  ])('bit rate %i', (raw, text) => expect(bit_rate_text(raw)).toBe(text));

  test.each([
    [185, '3:05'],
    [0, '—'],
  ])('time %i', (t, text) => expect(time_text(t)).toBe(text));

  test.each([
    ['歌', 'D:\\x.mp3', '歌'],
    ['', 'D:\\x.MP3', 'x'],
    ['', '', 'song'],
  ])('download name of %j / %j', (title, name, text) => expect(download_name(song(title, name))).toBe(text));

  test('the failure list holds the first five failures with a text', () => {
    const outcomes = Array.from({ length: 8 }, (_, i) => ({ success: i === 1, original: i === 2 ? '' : `t${i}`, error: i === 3 ? '' : `e${i}` }));
    expect(failure_list(outcomes)).toBe(['t0: e0', '(无标题): e2', 't4: e4', 't5: e5', 't6: e6'].join('\n'));
  });
});

describe('batch dialog state', () => {
  test.each([
    ['转拼音（3 首歌曲）', 'slug'],
    ['全部去词（3 首歌曲）', 'strip'],
    ['修复编码（2 首需修复）', 'repair'],
    ['正在修复编码（选中）…', 'repair'],
    ['正在扫描编码错误…', 'strip'],
    ['正在转拼音（全部）…', 'slug'],
  ])('mode of %s', (title, mode) => expect(batch_mode(title)).toBe(mode));

  test.each([
    ['正在转拼音…', '转拼音结果', 'slug'],
    ['正在去词（全部）…', '去词（全部）结果', 'strip'],
    ['正在修复编码（选中）…', '修复编码（选中）结果', 'repair'],
  ])('a finished run of %s is headed %s and keeps its mode', (running, done, mode) => {
    expect(done_title(running)).toBe(done);
    expect(batch_mode(done_title(running))).toBe(mode);
  });

  test('only changed previews go back, with the original as title', () => {
    const p = (file_no: number, changed: boolean) => ({ file_no, mem_unit: file_no % 2, original: `o${file_no}`, new_title: `n${file_no}`, changed });
    expect(changed_items([p(1, true), p(2, false), p(3, true), p(4, false), p(5, true)])).toEqual([
      { fileNo: 1, memUnit: 1, title: 'o1' },
      { fileNo: 3, memUnit: 1, title: 'o3' },
      { fileNo: 5, memUnit: 1, title: 'o5' },
    ]);
  });

  test.each([
    [{ success: 10, failed: 0, skipped: 0 }, null, { ok: true, head: '操作完成', detail: '更改 10 项' }],
    // the songs that needed no change are told apart from those changed
    [{ success: 288, failed: 0, skipped: 112 }, null, { ok: true, head: '操作完成', detail: '更改 288 项，无需更改 112 项' }],
    [{ success: 0, failed: 0, skipped: 8 }, null, { ok: true, head: '操作完成', detail: '更改 0 项，无需更改 8 项' }],
    [{ success: 3, failed: 2, skipped: 0 }, 'a: x', { ok: false, head: '部分失败：更改 3 项，失败 2 项', detail: 'a: x' }],
    [{ success: 0, failed: 1, skipped: 2 }, 'a: x', { ok: false, head: '部分失败：更改 0 项，无需更改 2 项，失败 1 项', detail: 'a: x' }],
    [{ success: 0, failed: 4, skipped: 0 }, 'boom', { ok: false, head: '操作失败：失败 4 项', detail: 'boom' }],
    [null, 'USB transport error: gone', { ok: false, head: '操作失败：失败 0 项', detail: 'USB transport error: gone' }],
    [{ success: 1, failed: 2, skipped: 0 }, null, { ok: true, head: '操作完成', detail: '更改 1 项，失败 2 项' }],
    [null, null, { ok: true, head: '操作完成', detail: null }],
  ])('results %j with error %j', (results, error, expected) => expect(result_summary(results, error)).toEqual(expected));
});
