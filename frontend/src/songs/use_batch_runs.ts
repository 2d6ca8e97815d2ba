// The songs view's title batches: previews, the scan for broken encodings, and the runs with their progress.
import { useEffect, useState } from 'preact/hooks';
import { error_text, invoke_command, listen } from '../bridge';
import { read_custom_stop_words } from '../settings';
import { changed_text, count_outcomes, cut_short, cut_short_report, type BatchReport } from '../shell/batch_report';
import type { ConfirmRequest, RenameItemInput, RenameOutcome, RenamePreview, SongInfo } from '../types';
import { done_title, type BatchDialogState } from './batch_state';
import { failure_list, rename_item } from './song_fields';

type Family = 'slug' | 'strip' | 'repair';

interface RunSpec {
  title: string;
  total: number;
  family: Family;
  clearSelection: boolean;
  /** The failed count shown when the run is rejected; null shows no counts. */
  failedOnReject: number | null;
  call: () => Promise<RenameOutcome[]>;
}

const FAILED_PREFIX: Record<Family, string> = { slug: '转拼音', strip: '去词', repair: '' };
const REJECTED_PREFIX: Record<Family, string> = { slug: '转拼音失败：', strip: '去词失败：', repair: '修复失败：' };

export interface BatchRunsInput {
  songs: SongInfo[];
  selected: () => SongInfo[];
  clearSelection: () => void;
  reload: () => Promise<void>;
  onNotice: (text: string | null) => void;
  onConfirm: (request: ConfirmRequest) => void;
  onReport: (report: BatchReport) => void;
  gone: () => boolean;
}

const dialog = (phase: BatchDialogState['phase'], title: string, previews: RenamePreview[] = [], total = 0): BatchDialogState => ({
  phase,
  title,
  previews,
  progress: phase === 'running' ? { current: 0, total, currentTitle: '' } : null,
  results: null,
  error: null,
});

export function useBatchRuns({ songs, selected, clearSelection, reload, onNotice, onConfirm, onReport, gone }: BatchRunsInput) {
  const [batch, setBatch] = useState<BatchDialogState | null>(null);

  useEffect(
    () =>
      listen('rename-progress', (p) =>
        setBatch((b) => (b && b.phase === 'running' ? { ...b, progress: { current: p.current, total: p.total, currentTitle: p.current_title } } : b)),
      ),
    [],
  );

  const run = async (spec: RunSpec) => {
    setBatch(dialog('running', spec.title, [], spec.total));
    let outcomes: RenameOutcome[];
    try {
      outcomes = await spec.call();
    } catch (e) {
      if (gone()) return;
      const text = error_text(e);
      const results = spec.failedOnReject === null ? null : { success: 0, failed: spec.failedOnReject, skipped: 0 };
      setBatch((b) => b && { ...b, phase: 'done', title: done_title(b.title), results, error: text });
      onNotice(REJECTED_PREFIX[spec.family] + text);
      return;
    }
    // the player went part way: what was done, failed and not tried is told by the shell, which
    // outlives this view when the window goes back to the connect scene
    if (cut_short(outcomes)) {
      onReport(cut_short_report(done_title(spec.title), outcomes, (o) => o.original || '(无标题)'));
      if (gone()) return;
      setBatch(null);
      if (spec.clearSelection) clearSelection();
      await reload();
      return;
    }
    if (gone()) return;
    // a song that needed no change is counted apart: the first figure is what the player now holds changed
    const counts = count_outcomes(outcomes);
    const failed = counts.failed;
    const failures = failure_list(outcomes);
    if (spec.clearSelection) clearSelection();
    await reload();
    if (gone()) return;
    setBatch(
      (b) =>
        b && {
          ...b,
          phase: 'done',
          title: done_title(b.title),
          results: { success: counts.changed, failed, skipped: counts.unchanged },
          error: failed > 0 ? failures : null,
        },
    );
    if (failed === 0) return;
    if (spec.family === 'repair') onNotice(`编码修复完成：${changed_text(counts)}，失败 ${failed} 项\n${failures}`);
    else onNotice(`${FAILED_PREFIX[spec.family]}有 ${failed} 项失败：\n${failures}`);
  };

  const preview = async (family: 'slug' | 'strip', items: RenameItemInput[], title: string) => {
    try {
      const previews =
        family === 'slug'
          ? await invoke_command('preview_slug', { items })
          : await invoke_command('preview_strip', { items, customWords: read_custom_stop_words() });
      if (gone()) return;
      setBatch(dialog('preview', title, previews));
    } catch (e) {
      if (!gone()) onNotice(`${family === 'slug' ? '转拼音' : '去词'}预览失败：${error_text(e)}`);
    }
  };

  const preview_selected = (family: 'slug' | 'strip') => {
    const items = selected().map(rename_item);
    if (items.length === 0) return;
    void preview(family, items, `${family === 'slug' ? '转拼音' : '去词'}（${items.length} 首歌曲）`);
  };

  const preview_all = (family: 'slug' | 'strip') => {
    if (songs.length === 0) return;
    void preview(family, songs.map(rename_item), `${family === 'slug' ? '全部转拼音' : '全部去词'}（${songs.length} 首歌曲）`);
  };

  const scan_repair_all = async () => {
    setBatch(dialog('running', '正在扫描编码错误…'));
    try {
      const previews = await invoke_command('preview_repair_encoding');
      if (gone()) return;
      if (previews.length === 0) {
        setBatch(null);
        onNotice('编码检测完成：所有歌曲编码正常，无需修复');
      } else {
        setBatch(dialog('preview', `修复编码（${previews.length} 首需修复）`, previews));
      }
    } catch (e) {
      if (gone()) return;
      setBatch(null);
      onNotice('编码检测失败：' + error_text(e));
    }
  };

  const confirm_repair_selected = () => {
    const items = selected().map(rename_item);
    if (items.length === 0) return;
    onConfirm({
      title: '修复编码（选中）',
      message: `将修复 ${items.length} 首选中歌曲的中文编码（清 bit 0，恢复正确显示）。继续？`,
      onConfirm: () =>
        run({
          title: '正在修复编码（选中）…',
          total: items.length,
          family: 'repair',
          clearSelection: true,
          failedOnReject: items.length,
          call: () => invoke_command('repair_selected_encoding', { items }),
        }),
    });
  };

  const dialogActions = {
    onClose: () => setBatch(null),
    onConfirmSlug: (items: RenameItemInput[]) =>
      void run({
        title: '正在转拼音…',
        total: items.length,
        family: 'slug',
        clearSelection: true,
        failedOnReject: items.length,
        call: () => invoke_command('batch_slug_songs', { items }),
      }),
    onConfirmStrip: (items: RenameItemInput[]) =>
      void run({
        title: '正在去词…',
        total: items.length,
        family: 'strip',
        clearSelection: true,
        failedOnReject: items.length,
        call: () => invoke_command('batch_strip_songs', { items, customWords: read_custom_stop_words() }),
      }),
    onConfirmSlugAll: (changes: number) =>
      void run({
        title: '正在转拼音（全部）…',
        total: changes,
        family: 'slug',
        clearSelection: false,
        failedOnReject: songs.length,
        call: () => invoke_command('batch_slug_all_songs'),
      }),
    onConfirmStripAll: (changes: number) =>
      void run({
        title: '正在去词（全部）…',
        total: changes,
        family: 'strip',
        clearSelection: false,
        failedOnReject: songs.length,
        call: () => invoke_command('batch_strip_all_songs', { customWords: read_custom_stop_words() }),
      }),
    onConfirmRepairAll: () =>
      void run({
        title: '正在修复编码…',
        total: 0,
        family: 'repair',
        clearSelection: false,
        failedOnReject: null,
        call: () => invoke_command('repair_all_songs_encoding'),
      }),
  };

  return { batch, dialogActions, preview_selected, preview_all, scan_repair_all: () => void scan_repair_all(), confirm_repair_selected };
}
