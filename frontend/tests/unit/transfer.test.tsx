import { describe, expect, test } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { renderRoot } from './page_root';
import { row_percent, transfer_figures } from '../../src/transfer/figures';
import { TransmissionView } from '../../src/transfer/TransmissionView';
import type { TransferEntry } from '../../src/types';

const entry = (status: TransferEntry['status'], transferred = 0, total = 0, error?: string): TransferEntry => ({
  name: `${status}.mp3`,
  transferred,
  total,
  status,
  ...(error === undefined ? {} : { error }),
});

describe('derived figures', () => {
  test('counts, current entry, bytes and percentages', () => {
    const files = [entry('done', 1000, 1000), entry('failed', 10, 0, 'x'), entry('uploading', 250, 1000), entry('pending')];
    const f = transfer_figures(files, true);
    expect(f).toMatchObject({ done: 1, failed: 1, count: 4, totalBytes: 2000, sentBytes: 1260, finished: false, active: true });
    expect(f.current).toBe(files[2]);
    // the waiting file counts as the mean of the sizes known: 1260 of 3000 bytes
    expect(f.overallPercent).toBeCloseTo(42);
    expect(f.currentPercent).toBe(25);
  });

  test.each([
    ['no sizes yet: 0 %', [entry('uploading'), entry('pending')], true, { overallPercent: 0, currentPercent: 0, totalBytes: 0 }],
    ['sent beyond the total is capped at 100', [entry('done', 1500, 1000)], true, { overallPercent: 100 }],
    ['sent beyond the total while sending: the current figure is not capped', [entry('uploading', 1500, 1000)], true, { currentPercent: 150 }],
    [
      'files waiting count as the mean size known',
      [entry('uploading', 500, 1000), entry('pending'), entry('pending')],
      true,
      { overallPercent: (500 / 3000) * 100 },
    ],
    ['every byte sent, the file not yet taken: below 100', [entry('done', 1000, 1000), entry('uploading', 1000, 1000)], true, { overallPercent: 99.9 }],
    ['a failed file without a size is not waited for', [entry('done', 1000, 1000), entry('failed', 0, 0, 'x')], true, { overallPercent: 100 }],
    ['all finished, still uploading: finished, not active', [entry('done'), entry('failed')], true, { finished: true, active: false }],
    ['empty list: not finished', [], true, { finished: false, active: true, count: 0 }],
    ['not uploading: never active', [entry('pending')], false, { active: false }],
  ])('%s', (_, files, uploading, expected) => {
    expect(transfer_figures(files as TransferEntry[], uploading as boolean)).toMatchObject(expected);
  });

  // the total shown is the one the percentage is of: files not started count as the mean size known
  test.each([
    ['every size known', [entry('done', 1000, 1000), entry('uploading', 500, 3000)], { expectedBytes: 4000, bytesEstimated: false }],
    [
      'files waiting',
      [entry('done', 1000, 1000), entry('uploading', 500, 3000), entry('pending'), entry('pending')],
      { expectedBytes: 8000, bytesEstimated: true },
    ],
    ['a file never tried is still to send', [entry('done', 1000, 1000), entry('not_tried')], { expectedBytes: 2000, bytesEstimated: true }],
    ['a failed file without a size is not', [entry('done', 1000, 1000), entry('failed', 0, 0, 'x')], { expectedBytes: 1000, bytesEstimated: false }],
  ])('the byte total with %s', (_, files, expected) => expect(transfer_figures(files as TransferEntry[], true)).toMatchObject(expected));

  test('a new file reporting its size can make the overall percentage fall', () => {
    const before = transfer_figures([entry('done', 1000, 1000), entry('uploading')], true).overallPercent;
    const after = transfer_figures([entry('done', 1000, 1000), entry('uploading', 0, 3000)], true).overallPercent;
    expect([before, after]).toEqual([50, 25]);
  });

  test.each([
    [entry('uploading', 50, 200), 25],
    [entry('uploading', 300, 200), 100],
    [entry('done'), 0],
  ])('row percentage of %j is %d', (e, p) => expect(row_percent(e)).toBe(p));
});

describe('transmission view', () => {
  let root: HTMLElement;
  renderRoot((el) => (root = el));
  const show = (files: TransferEntry[], uploading: boolean, notice: string | null = null) =>
    act(() => render(<TransmissionView files={files} uploading={uploading} notice={notice} />, root));
  const text = (sel: string) => root.querySelector(sel)?.textContent ?? null;
  const texts = (sel: string) => [...root.querySelectorAll(sel)].map((el) => el.textContent);

  test('an empty list shows the heading and the empty block only', async () => {
    await show([], true, '没有找到 MP3 文件');
    expect(text('h2')).toBe('传输');
    expect(text('.transmission-empty-title')).toBe('暂无传输任务');
    expect(root.querySelector('.transmission-summary')).toBeNull();
  });

  test('during a run: heading, badge, summary, current block and rows', async () => {
    await show([entry('done', 2048, 2048), entry('failed', 0, 0, '空间不足'), entry('uploading', 512, 2048), entry('pending')], true, '上传失败：空间不足');
    expect(text('h2')).toBe('正在传输');
    expect(text('.count-badge')).toBe('1 / 4 · 失败 1');
    // the waiting file's size is not known yet: the total is the estimate the percentage uses
    expect(text('.transmission-summary-value')).toBe('1 / 4 · 2.5 KB / 约 6.0 KB');
    // 2.5 KB of 6 KB: the waiting file counts as 2 KB, the mean of the sizes known
    expect(text('.transmission-summary-percent')).toBe('41.7%');
    expect(text('.transmission-notice')).toBe('上传失败：空间不足');
    expect(text('.transmission-current-percent')).toBe('25%');
    expect(text('.transmission-current-bytes')).toBe('512 B / 2.0 KB');
    expect(texts('.transmission-row-status')).toEqual(['已完成', '失败', '传输中', '等待中']);
    expect(texts('.transmission-row-meta')).toEqual(['2.0 KB', '空间不足', '512 B / 2.0 KB', '等待中']);
  });

  test('finished: "传输完成"; a file done without progress shows no size; no failures, no failure badge', async () => {
    await show([entry('done'), entry('done', 10, 10)], true, '上传完成：成功 2 首');
    expect(text('h2')).toBe('传输完成');
    expect(text('.count-badge')).toBe('2 / 2');
    expect(texts('.transmission-row-meta')).toEqual(['', '10 B']);
    expect(root.querySelector('.transmission-current')).toBeNull();
  });

  // the player went during the third of five files: two sent, one unknown, two never tried
  test('cut short: not "传输完成" at 100 %, and the badge counts as the report does', async () => {
    const files = [
      entry('done', 1000, 1000),
      entry('done', 1000, 1000),
      entry('unknown', 400, 1000, '设备已断开，结果未知'),
      entry('not_tried', 0, 0, '设备未连接'),
      entry('not_tried', 0, 0, '设备未连接'),
    ];
    expect(transfer_figures(files, true)).toMatchObject({ finished: true, active: false, cutShort: true, notTried: 2, unknown: 1, failed: 0 });
    // the files never tried are still to send: 2400 of 5000 bytes
    expect(transfer_figures(files, false).overallPercent).toBeCloseTo(48);
    await show(files, false, '上传完成：成功 2 首，未执行 2 首，结果未知 1 首');
    expect(text('h2')).toBe('传输中断');
    expect(text('.count-badge')).toBe('2 / 5 · 未执行 2 · 结果未知 1');
    expect(text('.transmission-summary-percent')).toBe('48.0%');
    expect(texts('.transmission-row-status')).toEqual(['已完成', '已完成', '结果未知', '未执行', '未执行']);
  });
});
