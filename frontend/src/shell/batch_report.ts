// What a batch did when the player went away before its end: each item changed, unchanged, failed,
// not tried, or unknown (its request was on the wire when the player went).
// The report stays on screen, whichever scene the window shows by then, until the user closes it.
import type { ItemResult } from '../types';

/** The back end's text for a call made with no player: the items after it were not tried. */
export const NOT_CONNECTED = '设备未连接';
/** The back end's text for a call refused once the application began to quit. */
const QUIT_NOT_TRIED = '应用正在退出，未执行';

/** The outcome of an item whose call was refused whole, so that no item result came back. */
export function refused(error: string): ItemOutcome {
  return { success: false, error, result: error === NOT_CONNECTED || error === QUIT_NOT_TRIED ? 'not_tried' : 'failed' };
}

/** One item's outcome, as every batch command answers it; the page makes its own the same way. */
export interface ItemOutcome {
  success: boolean;
  error: string;
  result: ItemResult;
}

export interface BatchCounts {
  changed: number;
  unchanged: number;
  failed: number;
  notTried: number;
  unknown: number;
}

export interface BatchReport {
  title: string;
  head: string;
  detail: string | null;
}

export function count_outcomes(outcomes: readonly { result: ItemResult }[]): BatchCounts {
  const counts: BatchCounts = { changed: 0, unchanged: 0, failed: 0, notTried: 0, unknown: 0 };
  for (const o of outcomes) {
    if (o.result === 'not_tried') counts.notTried++;
    else counts[o.result]++;
  }
  return counts;
}

/** Whether the player went before every item had its turn, or during one. */
export const cut_short = (outcomes: readonly { result: ItemResult }[]) => outcomes.some((o) => o.result === 'not_tried' || o.result === 'unknown');

/**
 * "更改 n 项" first, what the player now holds changed, in the batch's own word for it ("删除", "上传"); the
 * songs that needed none apart.
 */
export function changed_text({ changed, unchanged }: Pick<BatchCounts, 'changed' | 'unchanged'>, done = '更改'): string {
  return `${done} ${changed} 项` + (unchanged > 0 ? `，无需更改 ${unchanged} 项` : '');
}

const SHOWN_FAILURES = 5;

/** The counts, then the first five failures the player was asked for, each under its name. */
export function cut_short_report<T extends ItemOutcome>(title: string, outcomes: readonly T[], name: (o: T) => string, done = '更改'): BatchReport {
  const counts = count_outcomes(outcomes);
  const failures = outcomes.filter((o) => o.result === 'failed').map((o) => `${name(o)}: ${o.error}`);
  return gone_report(title, changed_text(counts, done), counts, failures);
}

/** A report of the player gone part way: what was done, then the items failed, not tried and unknown, and the first failures. */
export function gone_report(
  title: string,
  done: string,
  counts: Pick<BatchCounts, 'failed' | 'notTried' | 'unknown'>,
  failures: readonly string[],
): BatchReport {
  const shown = failures.slice(0, SHOWN_FAILURES);
  return {
    title,
    head: `设备已断开：${done}，失败 ${counts.failed} 项，未执行 ${counts.notTried} 项` + unknown_text(counts),
    detail: shown.length > 0 ? shown.join('\n') : null,
  };
}

const unknown_text = ({ unknown }: Pick<BatchCounts, 'unknown'>, unit = '项') => (unknown > 0 ? `，结果未知 ${unknown} ${unit}` : '');

/** The notice beside a batch's report: the same counts, the songs changed and those needing none together. */
export function notice_counts(counts: BatchCounts, unit = '项'): string {
  return (
    `成功 ${counts.changed + counts.unchanged} ${unit}` +
    (counts.failed > 0 ? `，失败 ${counts.failed} ${unit}` : '') +
    (counts.notTried > 0 ? `，未执行 ${counts.notTried} ${unit}` : '') +
    unknown_text(counts, unit)
  );
}
