// What a batch did when the player went away before its end: each item changed, unchanged, failed,
// not tried, or unknown (its request was on the wire when the player went).
// The report stays on screen, whichever scene the window shows by then, until the user closes it.
import type { ItemResult } from '../types';

/** The back end's text for a call made with no player: an item so answered was not tried. */
export const NOT_CONNECTED = '设备未连接';
/** The back end's text for an item under way when the player went: done or not, no one knows. */
export const OUTCOME_UNKNOWN = '设备已断开，结果未知';

/** One item's outcome, as every batch command answers it. */
export interface ItemOutcome {
  success: boolean;
  error: string;
  result?: ItemResult;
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

/** An outcome without "result" (made by the page itself) reads from its success and error text. */
export function result_of(o: ItemOutcome): ItemResult {
  if (o.result) return o.result;
  if (o.success) return 'changed';
  if (o.error === NOT_CONNECTED) return 'not_tried';
  return o.error === OUTCOME_UNKNOWN ? 'unknown' : 'failed';
}

export function count_outcomes(outcomes: readonly ItemOutcome[]): BatchCounts {
  const counts: BatchCounts = { changed: 0, unchanged: 0, failed: 0, notTried: 0, unknown: 0 };
  for (const o of outcomes) {
    const result = result_of(o);
    if (result === 'not_tried') counts.notTried++;
    else counts[result]++;
  }
  return counts;
}

/** Whether the player went before every item had its turn, or during one. */
export const cut_short = (outcomes: readonly ItemOutcome[]) => outcomes.some((o) => ['not_tried', 'unknown'].includes(result_of(o)));

/** "更改 n 项" first, what the player now holds changed; the songs that needed none apart. */
export function changed_text({ changed, unchanged }: Pick<BatchCounts, 'changed' | 'unchanged'>): string {
  return `更改 ${changed} 项` + (unchanged > 0 ? `，无需更改 ${unchanged} 项` : '');
}

/** The counts, then the first five failures the player was asked for, each under its name. */
export function cut_short_report<T extends ItemOutcome>(title: string, outcomes: readonly T[], name: (o: T) => string): BatchReport {
  const counts = count_outcomes(outcomes);
  const failures = outcomes
    .filter((o) => result_of(o) === 'failed')
    .slice(0, 5)
    .map((o) => `${name(o)}: ${o.error}`);
  return {
    title,
    head:
      `设备已断开：${changed_text(counts)}，失败 ${counts.failed} 项，未执行 ${counts.notTried} 项` +
      (counts.unknown > 0 ? `，结果未知 ${counts.unknown} 项` : ''),
    detail: failures.length > 0 ? failures.join('\n') : null,
  };
}
