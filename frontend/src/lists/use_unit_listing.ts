import { useEffect, useState } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import { useMounted } from '../hooks/use_mounted';
import { error_text, invoke_command } from '../bridge';
import { item_key } from '../format';
import { keep_listed } from './selection';

type UnitFile = { mem_unit: number; file_no: number };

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
export function useUnitListing<T extends UnitFile>(source: ItemSource<T>, refreshKey: unknown, onNotice: (text: string) => void) {
  const items = source.items;
  const [loading, setLoading] = useState(true);
  const [deleting, setDeleting] = useState(false);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const mounted = useMounted();
  const gone = () => !mounted();

  // a failed load keeps the list it had: an empty one would read as a player with nothing on it
  const reload = async () => {
    setLoading(true);
    let all: T[];
    try {
      all = await source.fetch();
    } catch (e) {
      if (gone()) return;
      onNotice('加载失败：' + error_text(e));
      setLoading(false);
      return;
    }
    if (gone()) return;
    source.keep(all);
    // a key whose file has gone must not stay selected: its number may come back as another file
    setSelection((sel) => keep_listed(sel, all));
    setLoading(false);
  };

  const reload_now = useLatest(reload);
  useEffect(() => {
    void reload_now();
  }, [refreshKey, reload_now]);

  const selected = () => items.filter((item) => selection.has(item_key(item)));

  // one failure does not stop the others; the count of each is told at the end
  const deleteSelected = async () => {
    const chosen = selected();
    setDeleting(true);
    let ok = 0;
    let failed = 0;
    for (const file of chosen) {
      try {
        await invoke_command('delete_song', { fileNo: file.file_no, memUnit: file.mem_unit });
        ok++;
      } catch {
        failed++;
      }
    }
    if (gone()) return;
    setSelection(new Set());
    onNotice(`删除完成：成功 ${ok} 项` + (failed > 0 ? `，失败 ${failed} 项` : ''));
    setDeleting(false);
    void reload();
  };

  return { items, loading, deleting, selection, setSelection, selected, reload, deleteSelected, gone };
}
