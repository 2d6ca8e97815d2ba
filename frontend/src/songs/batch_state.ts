import { changed_text } from '../shell/batch_report';
import type { RenameItemInput, RenamePreview } from '../types';

export interface BatchProgress {
  current: number;
  total: number;
  currentTitle: string;
}

/** A finished run's counts: `success` the songs changed, `skipped` those that needed no change. */
export interface BatchResults {
  success: number;
  failed: number;
  skipped: number;
}

export interface BatchDialogState {
  phase: 'preview' | 'running' | 'done';
  title: string;
  previews: RenamePreview[];
  progress: BatchProgress | null;
  results: BatchResults | null;
  error: string | null;
}

export type BatchMode = 'repair' | 'slug' | 'strip';

/** The dialog's mode, read from its title. */
export function batch_mode(title: string): BatchMode {
  if (title.includes('修复编码')) return 'repair';
  return title.includes('转拼音') ? 'slug' : 'strip';
}

/** The heading of a finished run: what it did, no longer "正在…"; the mode reads from it as before. */
export function done_title(running_title: string): string {
  return running_title.replace(/^正在/, '').replace(/…$/, '') + '结果';
}

/** The items a confirmed preview hands back: the changed previews, in order. */
export function changed_items(previews: RenamePreview[]): RenameItemInput[] {
  return previews.filter((p) => p.changed).map((p) => ({ fileNo: p.file_no, memUnit: p.mem_unit, title: p.original }));
}

/** The headline of the done phase: its block kind and its texts. */
export function result_summary(results: BatchResults | null, error: string | null): { ok: boolean; head: string; detail: string | null } {
  const s = results?.success ?? 0;
  const f = results?.failed ?? 0;
  const changed = changed_text({ changed: s, unchanged: results?.skipped ?? 0 });
  if (results && f === 0) return { ok: true, head: '操作完成', detail: changed };
  if (error) {
    const head = results && s + results.skipped > 0 ? `部分失败：${changed}，失败 ${f} 项` : `操作失败：失败 ${f} 项`;
    return { ok: false, head, detail: error };
  }
  return { ok: true, head: '操作完成', detail: results ? changed + (f > 0 ? `，失败 ${f} 项` : '') : null };
}
