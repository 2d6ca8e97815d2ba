// What a sync run tells: its counts in the notice and, for a run the player cut short, the batch
// report every batch shows, with the files never tried and those whose outcome is unknown apart.
import { gone_report, type BatchReport } from '../shell/batch_report';
import type { SyncResult } from '../types';

const SHOWN_FAILURES = 5;

const list = (items: unknown): string[] => (Array.isArray(items) ? items : []);

interface SyncCounts {
  added: number;
  deleted: number;
  skipped: number;
  failed: number;
  notTried: number;
  unknown: number;
}

function sync_counts(result: SyncResult): SyncCounts {
  return {
    added: list(result?.added).length,
    deleted: list(result?.deleted).length,
    skipped: list(result?.skipped).length,
    failed: list(result?.errors).length,
    notTried: list(result?.not_tried).length,
    unknown: list(result?.unknown).length,
  };
}

const done_text = ({ added, deleted, skipped }: SyncCounts) => `新增 ${added}，删除 ${deleted}，跳过 ${skipped}`;

/** Whether the run ended before every file had its turn, or during one. */
export const sync_cut_short = (result: SyncResult) => {
  const counts = sync_counts(result);
  return counts.notTried > 0 || counts.unknown > 0;
};

/**
 * "同步完成：新增 1，删除 0，跳过 2" and, with failures, "，失败 n" and the first failures' texts, one per line;
 * a run cut short says "同步未完成" and counts the files not tried and unknown too.
 */
export function sync_summary(result: SyncResult): string {
  const counts = sync_counts(result);
  const errors = list(result?.errors);
  const cut = sync_cut_short(result);
  let head = `${cut ? '同步未完成' : '同步完成'}：${done_text(counts)}`;
  if (counts.failed > 0 || cut) head += `，失败 ${counts.failed}`;
  if (cut) head += `，未执行 ${counts.notTried}` + (counts.unknown > 0 ? `，结果未知 ${counts.unknown}` : '');
  return errors.length === 0 ? head : `${head}\n${errors.slice(0, SHOWN_FAILURES).join('\n')}`;
}

/** The report of a run the player cut short, as every batch's. */
export function sync_report(result: SyncResult): BatchReport {
  const counts = sync_counts(result);
  return gone_report('同步结果', done_text(counts), counts, list(result?.errors));
}
