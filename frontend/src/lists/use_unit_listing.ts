import { useEffect, useRef, useState } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import { useMounted } from '../hooks/use_mounted';
import { error_text, invoke_command, listen } from '../bridge';
import { item_key } from '../format';
import { listed_ref } from '../songs/song_fields';
import type { DeleteOutcome, DeleteProgress } from '../types';
import { keep_listed } from './selection';
import { count_outcomes, cut_short, cut_short_report, notice_counts, type BatchReport } from '../shell/batch_report';

type UnitFile = { mem_unit: number; file_no: number; name: string; title: string; size: number };

/** Where a listing's items live: `fetch` loads them, `keep` holds a loaded list. */
export interface ItemSource<T> {
  items: T[];
  fetch: () => Promise<T[]>;
  keep: (items: T[]) => void;
}

/** Items held by the view that lists them. */
export function useOwnItems<T>(fetch: () => Promise<T[]>): ItemSource<T> {
  const [items, setItems] = useState<T[]>([]);
  return { items, fetch, keep: setItems };
}

/**
 * The files of both memory units with their selection: loaded on mount and whenever `refreshKey`
 * changes, and deleted in a batch. `gone()` tells an answer that arrives after the view has left.
 */
export function useUnitListing<T extends UnitFile>(
  source: ItemSource<T>,
  refreshKey: unknown,
  onNotice: (text: string) => void,
  onReport: (report: BatchReport) => void,
) {
  const items = source.items;
  const [loading, setLoading] = useState(true);
  const [deleting, setDeleting] = useState(false);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const mounted = useMounted();
  const gone = () => !mounted();

  // a failed load keeps the list it had: an empty one would read as a player with nothing on it.
  // `quiet` hands the failure back instead of showing it.
  const reload = async (quiet = false): Promise<string | null> => {
    setLoading(true);
    let all: T[];
    try {
      all = await source.fetch();
    } catch (e) {
      if (gone()) return null;
      const text = '加载失败：' + error_text(e);
      if (!quiet) onNotice(text);
      setLoading(false);
      return text;
    }
    if (gone()) return null;
    source.keep(all);
    // a key whose file has gone must not stay selected: its number may come back as another file
    setSelection((sel) => keep_listed(sel, all));
    setLoading(false);
    return null;
  };

  const reload_now = useLatest(reload);
  useEffect(() => {
    void reload_now();
  }, [refreshKey, reload_now]);

  const selected = () => items.filter((item) => selection.has(item_key(item)));

  // the selection stays as it is while a delete runs: what is deleted is what was chosen
  const deleting_now = useRef(false);
  const choose = (next: ReadonlySet<string> | ((sel: ReadonlySet<string>) => ReadonlySet<string>)) => {
    if (!deleting_now.current) setSelection(next);
  };

  const [deleteProgress, setDeleteProgress] = useState<DeleteProgress | null>(null);
  useEffect(
    () =>
      listen('delete-progress', (p) => {
        if (deleting_now.current) setDeleteProgress({ current: p.current, total: p.total });
      }),
    [],
  );

  // One call frees every chosen file, each checked to be the one listed. Its counts are told even
  // when the player went away during it or the view has been left. Answers the files the player
  // confirmed deleted.
  const deleteSelected = async (): Promise<T[]> => {
    const chosen = selected();
    if (deleting_now.current || chosen.length === 0) return [];
    deleting_now.current = true;
    setDeleting(true);
    setDeleteProgress({ current: 0, total: chosen.length });
    let outcomes: DeleteOutcome[] = [];
    let failure: string | null = null;
    try {
      const answer = await invoke_command('delete_song', { songs: chosen.map(listed_ref) });
      outcomes = Array.isArray(answer)
        ? answer
        : chosen.map((f) => ({ file_no: f.file_no, mem_unit: f.mem_unit, success: true, error: '', result: 'changed' }));
    } catch (e) {
      failure = error_text(e);
    }
    const went = new Set(outcomes.filter((o) => o.result === 'changed').map(item_key));
    const deleted = chosen.filter((f) => went.has(item_key(f)));
    // the player went part way: a song whose entries went yet stayed is told apart from one never touched
    if (cut_short(outcomes)) {
      const names = new Map(chosen.map((f) => [item_key(f), f.title || f.name]));
      onReport(cut_short_report('删除结果', outcomes, (o) => names.get(item_key(o)) ?? String(o.file_no), '删除'));
    }
    const counts = failure !== null ? count_outcomes(chosen.map(() => ({ result: 'failed' as const }))) : count_outcomes(outcomes);
    const why = failure ?? outcomes.find((o) => o.result === 'failed' || o.result === 'not_tried')?.error ?? null;
    let text = `删除完成：${notice_counts(counts)}` + (why ? `\n${why}` : '');
    deleting_now.current = false;
    if (!gone()) {
      setSelection(new Set());
      setDeleting(false);
      setDeleteProgress(null);
      const load_failure = await reload(true);
      if (load_failure) {
        text += `\n${load_failure}`;
        // the list cannot be read again: the files known to be gone leave it all the same
        source.keep(items.filter((f) => !went.has(item_key(f))));
      }
    }
    onNotice(text);
    return deleted;
  };

  return { items, loading, deleting, deleteProgress, selection, setSelection: choose, selected, reload, deleteSelected, gone };
}
