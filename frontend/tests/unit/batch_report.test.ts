import { describe, expect, test } from 'vitest';
import { count_outcomes, cut_short, cut_short_report, notice_counts, refused, type ItemOutcome } from '../../src/shell/batch_report';
import type { ItemResult } from '../../src/types';

const many = (n: number, result: ItemResult, error = ''): ItemOutcome[] =>
  Array.from({ length: n }, () => ({ success: result === 'changed' || result === 'unchanged', error, result }));

describe('a batch report', () => {
  // 去词 of 400 songs, 256 of which need a change, the player pulled out at 60 / 400
  const strip = [
    ...many(40, 'changed'),
    ...many(20, 'unchanged', '无需去词'),
    ...many(1, 'failed', 'device error: busy'),
    ...many(1, 'unknown', '设备已断开，结果未知'),
    ...many(338, 'not_tried', '设备未连接'),
  ];

  test.each([
    ['a title batch cut short', strip, { changed: 40, unchanged: 20, failed: 1, notTried: 338, unknown: 1 }],
    ['a whole run', [...many(288, 'changed'), ...many(112, 'unchanged', '无需转换')], { changed: 288, unchanged: 112, failed: 0, notTried: 0, unknown: 0 }],
    // the quit's items are not tried, whatever their text
    [
      'a batch the quit cut short',
      [...many(2, 'changed'), ...many(3, 'not_tried', '应用正在退出，未执行')],
      { changed: 2, unchanged: 0, failed: 0, notTried: 3, unknown: 0 },
    ],
  ])('counts changed, unchanged, failed, not tried and unknown apart: %s', (_, outcomes, counts) => expect(count_outcomes(outcomes)).toEqual(counts));

  test('its head leads with what the player now holds changed, and tells the rest apart', () => {
    const report = cut_short_report('去词（全部）结果', strip, () => '歌');
    expect(report.head).toBe('设备已断开：更改 40 项，无需更改 20 项，失败 1 项，未执行 338 项，结果未知 1 项');
    // only the failure the player answered is listed: neither the unknown nor the untried
    expect(report.detail).toBe('歌: device error: busy');
  });

  // a delete, an upload or a playlist add says what it did to the songs it changed
  test.each([
    ['删除', '设备已断开：删除 3 项，失败 1 项，未执行 2 项'],
    ['上传', '设备已断开：上传 3 项，失败 1 项，未执行 2 项'],
  ])('its head counts what a batch did in its own word: %s', (done, head) => {
    const outcomes = [...many(3, 'changed'), ...many(1, 'failed', 'device error: busy'), ...many(2, 'not_tried', '设备未连接')];
    expect(cut_short_report('结果', outcomes, () => '歌', done).head).toBe(head);
  });

  test('the notice beside the report counts the same items', () => {
    expect(notice_counts(count_outcomes(strip))).toBe('成功 60 项，失败 1 项，未执行 338 项，结果未知 1 项');
    expect(notice_counts(count_outcomes(many(3, 'changed')), '首')).toBe('成功 3 首');
  });

  test.each([
    ['设备未连接', 'not_tried'],
    ['应用正在退出，未执行', 'not_tried'],
    ['USB transport error: timeout', 'failed'],
  ])('a call refused whole with "%s" makes items %s', (error, result) => expect(refused(error)).toEqual({ success: false, error, result }));

  test.each([
    ['one item not tried', [...many(2, 'changed'), ...many(1, 'not_tried', '设备未连接')], true],
    ['the last item unknown', [...many(2, 'changed'), ...many(1, 'unknown', '设备已断开，结果未知')], true],
    ['a whole run with failures', [...many(2, 'unchanged', '无需去词'), ...many(1, 'failed', 'x')], false],
  ])('is cut short with %s: %s', (_, outcomes, expected) => expect(cut_short(outcomes)).toBe(expected));
});
