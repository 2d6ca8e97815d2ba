import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command } from '../bridge';
import { item_key } from '../format';
import { load_both_units } from './load_units';
import { keep_listed } from './selection';

type UnitFile = { mem_unit: number; file_no: number };

/**
 * The files of both memory units with their selection: loaded on mount and whenever `refreshKey`
 * changes, and deleted in a batch. `gone()` tells an answer that arrives after the view has left.
 */
export function useUnitListing<T extends UnitFile>(list: (memUnit: number) => Promise<T[]>, refreshKey: unknown, onError: (text: string) => void) {
  const [items, setItems] = useState<T[]>([]);
  const [loading, setLoading] = useState(true);
  const [deleting, setDeleting] = useState(false);
  const [selection, setSelection] = useState<ReadonlySet<string>>(new Set());
  const goneRef = useRef(false);
  const gone = () => goneRef.current;

  useEffect(
    () => () => {
      goneRef.current = true;
    },
    [],
  );

  // a failed load keeps the list it had: an empty one would read as a player with nothing on it
  const reload = async () => {
    setLoading(true);
    let all: T[];
    try {
      all = await load_both_units(list);
    } catch (e) {
      if (gone()) return;
      onError('加载失败：' + error_text(e));
      setLoading(false);
      return;
    }
    if (gone()) return;
    setItems(all);
    // a key whose file has gone must not stay selected: its number may come back as another file
    setSelection((sel) => keep_listed(sel, all));
    setLoading(false);
  };

  useEffect(() => {
    void reload();
  }, [refreshKey]);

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
    onError(`删除完成：成功 ${ok} 项` + (failed > 0 ? `，失败 ${failed} 项` : ''));
    setDeleting(false);
    void reload();
  };

  return { items, loading, deleting, selection, setSelection, selected, reload, deleteSelected, gone };
}
