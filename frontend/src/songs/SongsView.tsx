import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command, listen } from '../bridge';
import { display_title, item_key } from '../format';
import { BatchToolbar } from '../lists/BatchToolbar';
import { FilterBar } from '../lists/FilterBar';
import { useListModel } from '../lists/list_model';
import { Paginator } from '../lists/Paginator';
import { useRowCursor } from '../lists/row_cursor';
import { useOwnItems, useUnitListing } from '../lists/use_unit_listing';
import { load_both_units } from '../lists/load_units';
import { range_keys, toggle_key } from '../lists/selection';
import { useVirtualRows } from '../lists/virtual_rows';
import { count_outcomes, cut_short, cut_short_report, notice_counts, type BatchReport } from '../shell/batch_report';
import type { FreedFile } from '../storage/storage_source';
import type { ConfirmRequest, DeleteOutcome, PlaylistAddProgress, PlaylistInfo, SongInfo } from '../types';
import { BatchDialog } from './BatchDialog';
import { PlaylistPicker } from './PlaylistPicker';
import { RenameDialog } from './RenameDialog';
import { SongContextMenu, type MenuAnchor } from './SongContextMenu';
import { download_name, listed_ref, listed_view, playlist_changed, song_changed, song_order_value, song_search_text } from './song_fields';
import { SongTable } from './SongTable';
import { useBatchRuns } from './use_batch_runs';

export interface SongsViewProps {
  onNotice: (text: string | null) => void;
  paginate: boolean;
  refreshKey: number;
  playlistsCache: PlaylistInfo[];
  onRefreshPlaylists: () => void;
  onPlaySong: (song: SongInfo) => void;
  onShowDetail: (song: SongInfo) => void;
  onConfirm: (request: ConfirmRequest) => void;
  /** Shows a batch's result over whichever scene the window shows, until closed. */
  onReport: (report: BatchReport) => void;
  /** Reads the storage records again, for the bar under every view. */
  onRefreshStorage: (freed?: readonly FreedFile[]) => Promise<void>;
}

const PAGE_SIZE = 10;
const fetch_songs = () => load_both_units((memUnit) => invoke_command('list_songs', { memUnit }));

export function SongsView(props: SongsViewProps) {
  const { onNotice, paginate, onConfirm, onReport, onRefreshStorage } = props;
  const listing = useUnitListing(useOwnItems(fetch_songs), props.refreshKey, onNotice, props.onReport);
  const { items: songs, loading, deleting, selection, setSelection, selected, gone } = listing;
  // Whatever changes the songs changes the room left: the storage bar is read again with the list. So
  // is it on 刷新, which is when a change made through the share shows.
  const load = async () => {
    void onRefreshStorage();
    await listing.reload();
  };
  const [search, setSearch] = useState('');
  const [picking, setPicking] = useState<SongInfo[] | null>(null);
  const [menu, setMenu] = useState<MenuAnchor | null>(null);
  const [renaming, setRenaming] = useState<SongInfo | null>(null);
  const [moreOpen, setMoreOpen] = useState(false);
  const anchor = useRef<number | null>(null);
  const list = useListModel(songs, search, song_search_text, song_order_value, paginate, PAGE_SIZE);
  const rows = list.pageItems;
  const win = useVirtualRows(rows.length);
  const [cursor, setCursor] = useRowCursor(rows, win.scrollToIndex);

  const runs = useBatchRuns({ songs, selected, clearSelection: () => setSelection(new Set()), reload: load, onNotice, onConfirm, onReport, gone });

  const click_row = (index: number, e: MouseEvent) => {
    setCursor(index);
    if (e.shiftKey && anchor.current !== null) {
      setSelection(range_keys(rows, anchor.current, index));
      return;
    }
    setSelection((sel) => toggle_key(sel, item_key(rows[index])));
    anchor.current = index;
  };

  const open_menu = (song: SongInfo, e: MouseEvent) => {
    e.preventDefault();
    // the open menu's window listener would close it again: a right click on a row moves it instead
    e.stopPropagation();
    setMenu({ x: e.clientX, y: e.clientY, song });
  };

  const delete_selected = () => {
    if (selection.size === 0) return;
    onConfirm({
      title: '批量删除歌曲',
      message: `确认删除选中的 ${selection.size} 首歌曲？此操作不可撤销。`,
      danger: true,
      onConfirm: async () => {
        void onRefreshStorage(await listing.deleteSelected());
      },
    });
  };

  // One call adds every chosen song, each checked to be the one listed, to the playlist checked to be
  // the one listed; 加入歌单 is locked until it answers. Its counts are told even when the view has
  // been left.
  const [addProgress, setAddProgress] = useState<PlaylistAddProgress | null>(null);
  const adding_now = useRef(false);
  useEffect(
    () =>
      listen('playlist-add-progress', (p) => {
        if (adding_now.current) setAddProgress({ current: p.current, total: p.total });
      }),
    [],
  );
  const pick_for_playlist = (chosen: SongInfo[]) => {
    if (!adding_now.current && chosen.length > 0) setPicking(chosen);
  };

  const add_to_playlist = async (playlist: PlaylistInfo) => {
    const adding = picking ?? [];
    setPicking(null);
    if (adding_now.current || adding.length === 0) return;
    adding_now.current = true;
    setAddProgress({ current: 0, total: adding.length });
    let outcomes: DeleteOutcome[] = [];
    let failure: string | null = null;
    try {
      const answer = await invoke_command('add_song_to_playlist', {
        songs: adding.map(listed_ref),
        playlistFileNo: playlist.file_no,
        playlistMemUnit: playlist.mem_unit,
        listedPlaylist: { name: playlist.name },
      });
      outcomes = Array.isArray(answer)
        ? answer
        : adding.map((s) => ({ file_no: s.file_no, mem_unit: s.mem_unit, success: true, error: '', result: 'changed' }));
    } catch (e) {
      failure = error_text(e);
    }
    adding_now.current = false;
    if (cut_short(outcomes)) {
      const titles = new Map(adding.map((s) => [`${s.mem_unit}:${s.file_no}`, display_title(s, '(无标题)')]));
      onReport(cut_short_report('加入歌单结果', outcomes, (o) => titles.get(`${o.mem_unit}:${o.file_no}`) ?? String(o.file_no), '加入'));
    }
    // a refused call changed nothing: each song counts as failed, under the call's reason
    const counts = failure !== null ? count_outcomes(adding.map(() => ({ result: 'failed' as const }))) : count_outcomes(outcomes);
    const reasons = failure !== null ? [failure] : outcomes.filter((o) => o.result === 'failed' || o.result === 'not_tried').map((o) => o.error);
    const why = reasons.find(playlist_changed) ?? reasons.find(song_changed) ?? reasons[0] ?? null;
    onNotice(`加入歌单完成：${notice_counts(counts)}` + (why ? `\n${why}` : ''));
    if (gone()) return;
    setAddProgress(null);
    setSelection(new Set());
    if (reasons.some(song_changed)) void load();
    if (reasons.some(playlist_changed)) props.onRefreshPlaylists();
  };

  const repair_one = (song: SongInfo) =>
    onConfirm({
      title: '修复编码',
      message: `将修复 "${display_title(song, '(无标题)')}" 的中文编码。继续？`,
      onConfirm: async () => {
        try {
          const outcome = await invoke_command('repair_song_encoding', { fileNo: song.file_no, memUnit: song.mem_unit, listed: listed_view(song) });
          if (gone()) return;
          onNotice(outcome?.result === 'unchanged' ? '编码正常，无需修复' : '编码已修复');
          void load();
        } catch (e) {
          if (gone()) return;
          const text = error_text(e);
          onNotice('修复失败：' + text);
          if (song_changed(text)) void listing.reload();
        }
      },
    });

  const delete_one = (song: SongInfo) =>
    onConfirm({
      title: '删除歌曲',
      message: `确认删除 "${display_title(song, '(无标题)')}"？此操作不可撤销。`,
      danger: true,
      onConfirm: async () => {
        try {
          await invoke_command('delete_song', { fileNo: song.file_no, memUnit: song.mem_unit, listed: listed_view(song) });
          if (gone()) return;
          onNotice('删除成功');
          void load();
        } catch (e) {
          if (gone()) return;
          const text = error_text(e);
          onNotice('删除失败: ' + text);
          if (song_changed(text)) void listing.reload();
        }
      },
    });

  // each item of the "更多" menu closes it before it acts
  const closing = (action: () => void) => () => {
    setMoreOpen(false);
    action();
  };

  return (
    <div class="pane list-pane">
      <div class="toolbar-row">
        <BatchToolbar
          selected={selection.size}
          onSelectAll={() => setSelection(new Set(list.filtered.map(item_key)))}
          onClear={() => setSelection(new Set())}
          onDelete={delete_selected}
          onAddToPlaylist={() => pick_for_playlist(selected())}
          onReload={() => void load()}
          busy={loading || deleting}
          deleteProgress={listing.deleteProgress}
          addProgress={addProgress}
          showAddToPlaylist
          moreOpen={moreOpen}
          setMoreOpen={setMoreOpen}
          actions={{
            convertSelected: closing(() => runs.preview_selected('slug')),
            stripSelected: closing(() => runs.preview_selected('strip')),
            repairSelected: closing(runs.confirm_repair_selected),
            convertAll: closing(() => runs.preview_all('slug')),
            stripAll: closing(() => runs.preview_all('strip')),
            repairAll: closing(runs.scan_repair_all),
          }}
        />
        <div class="toolbar-divider" />
        <FilterBar search={search} onSearch={setSearch} total={songs.length} shown={list.filtered.length} />
      </div>
      {loading ? (
        <div class="loading-text">加载中…</div>
      ) : rows.length === 0 ? (
        <div class="empty-text">{songs.length === 0 ? '暂无歌曲，拖拽 MP3 文件上传' : '无匹配项'}</div>
      ) : (
        <>
          <SongTable
            rows={rows}
            win={win}
            cursor={cursor}
            selection={selection}
            onRowClick={click_row}
            onRowDoubleClick={props.onPlaySong}
            onRowMenu={open_menu}
          />
          {paginate && <Paginator page={list.page} totalPages={list.totalPages} setPage={list.setPage} />}
        </>
      )}
      {picking && (
        <PlaylistPicker
          playlists={props.playlistsCache}
          onPick={(p) => void add_to_playlist(p)}
          onClose={() => setPicking(null)}
          onRefresh={props.onRefreshPlaylists}
        />
      )}
      <SongContextMenu
        state={menu}
        onClose={() => setMenu(null)}
        onPlay={props.onPlaySong}
        onAddToPlaylist={(song) => pick_for_playlist([song])}
        onShowDetail={props.onShowDetail}
        onDownload={(song) => onNotice(`下载功能：请用 ${download_name(song)}.mp3`)}
        onDelete={delete_one}
        onRename={setRenaming}
        onRepairEncoding={repair_one}
      />
      {renaming && <RenameDialog song={renaming} onClose={() => setRenaming(null)} onRenamed={() => void load()} onNotice={onNotice} />}
      {runs.batch && <BatchDialog state={runs.batch} {...runs.dialogActions} />}
    </div>
  );
}
