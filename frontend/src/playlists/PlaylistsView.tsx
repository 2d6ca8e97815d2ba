import { useRef, useState } from 'preact/hooks';
import { item_key, playlist_display_name } from '../format';
import { BatchToolbar } from '../lists/BatchToolbar';
import { RowCheck } from '../lists/cells';
import { FilterBar } from '../lists/FilterBar';
import { useListModel } from '../lists/list_model';
import { Paginator } from '../lists/Paginator';
import { useRowCursor } from '../lists/row_cursor';
import { useUnitListing, type ItemSource } from '../lists/use_unit_listing';
import { range_keys, toggle_key } from '../lists/selection';
import type { FreedFile } from '../storage/storage_source';
import type { BatchReport } from '../shell/batch_report';
import type { ConfirmRequest, PlaylistInfo, SongInfo } from '../types';
import { CreatePlaylistDialog } from './CreatePlaylistDialog';
import { PlaylistDetail } from './PlaylistDetail';
import { PlaylistSizeAndUnit, PlaylistTableHead } from './PlaylistTable';

export interface PlaylistsViewProps {
  onNotice: (text: string | null) => void;
  paginate: boolean;
  /** The shell's playlists, which the pickers read too. */
  playlists: ItemSource<PlaylistInfo>;
  onPlaySong: (song: SongInfo) => void;
  onShowDetail: (song: SongInfo) => void;
  /** The shell's refresh, which the open playlist follows. */
  refreshKey?: number;
  onConfirm: (request: ConfirmRequest) => void;
  /** Reads the storage records again, for the bar under every view. */
  onRefreshStorage: (freed?: readonly FreedFile[]) => Promise<void>;
  /** A batch the player cut short: told by the shell until the user closes it. */
  onReport: (report: BatchReport) => void;
}

const PAGE_SIZE = 10;
const playlist_search_text = (p: PlaylistInfo) => `${p.title} ${p.name}`;
const playlist_order_value = (p: PlaylistInfo) => p.title || p.name;

export function PlaylistsView(props: PlaylistsViewProps) {
  const { onNotice, onConfirm, onRefreshStorage } = props;
  // loaded when the view appears; the shell loads them again on each refresh key
  const listing = useUnitListing(props.playlists, null, onNotice, props.onReport);
  const { items: playlists, loading, deleting, selection, setSelection } = listing;
  // a playlist written or deleted changes the room left, and 刷新 shows a change made through the share
  const load = async () => {
    void onRefreshStorage();
    await listing.reload();
  };
  const [search, setSearch] = useState('');
  const [opened, setOpened] = useState<PlaylistInfo | null>(null);
  const [creating, setCreating] = useState(false);
  const anchor = useRef<number | null>(null);
  const list = useListModel(playlists, search, playlist_search_text, playlist_order_value, props.paginate, PAGE_SIZE);
  const rows = list.pageItems;
  // the cursor keys belong to the detail while it covers the list
  const [cursor, setCursor] = useRowCursor(rows, undefined, opened === null);

  const click_row = (index: number, e: MouseEvent) => {
    setCursor(index);
    const key = item_key(rows[index]);
    if (e.shiftKey && anchor.current !== null) {
      setSelection(range_keys(rows, anchor.current, index));
      return;
    }
    if (e.ctrlKey || e.metaKey) setSelection((sel) => toggle_key(sel, key));
    else setSelection((sel) => (sel.size === 1 && sel.has(key) ? new Set() : new Set([key])));
    anchor.current = index;
  };

  const delete_selected = () => {
    if (selection.size === 0) return;
    onConfirm({
      title: '批量删除歌单',
      message: `确认删除选中的 ${selection.size} 个歌单？此操作不可撤销。`,
      danger: true,
      onConfirm: async () => {
        void onRefreshStorage(await listing.deleteSelected());
      },
    });
  };

  // the list's state lives here, so coming back from the detail keeps its page, search and selection
  if (opened) {
    return (
      <PlaylistDetail
        playlist={opened}
        onBack={() => setOpened(null)}
        onNotice={onNotice}
        onPlaySong={props.onPlaySong}
        onShowDetail={props.onShowDetail}
        refreshKey={props.refreshKey}
        onRefreshStorage={onRefreshStorage}
      />
    );
  }

  return (
    <div class="pane list-pane">
      <div class="toolbar-row">
        <BatchToolbar
          selected={selection.size}
          onSelectAll={() => setSelection(new Set(list.filtered.map(item_key)))}
          onClear={() => setSelection(new Set())}
          onDelete={delete_selected}
          onReload={() => void load()}
          busy={loading || deleting}
          deleteProgress={listing.deleteProgress}
          showAddToPlaylist={false}
        />
        <div class="toolbar-divider" />
        <FilterBar search={search} onSearch={setSearch} total={playlists.length} shown={list.filtered.length} />
      </div>
      {loading ? (
        <div class="loading-text">加载中…</div>
      ) : rows.length === 0 ? (
        <div class="empty-text">{playlists.length === 0 ? '暂无歌单' : '无匹配项'}</div>
      ) : (
        <>
          <div class="song-table-wrap">
            <table class="song-table">
              <PlaylistTableHead />
              <tbody>
                {rows.map((p, index) => {
                  const key = item_key(p);
                  const checked = selection.has(key);
                  const cls = [index === cursor ? 'active' : '', checked ? 'checked' : ''].filter(Boolean).join(' ');
                  return (
                    <tr key={key} class={cls || undefined} onClick={(e) => click_row(index, e)} onDblClick={() => setOpened(p)}>
                      <td class="col-title">
                        <RowCheck checked={checked} />
                        {playlist_display_name(p)}
                      </td>
                      <PlaylistSizeAndUnit playlist={p} />
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          {props.paginate && <Paginator page={list.page} totalPages={list.totalPages} setPage={list.setPage} />}
        </>
      )}
      <button class="batch-btn new-playlist-btn" onClick={() => setCreating(true)}>
        + 新建歌单
      </button>
      {creating && (
        <CreatePlaylistDialog
          onClose={() => setCreating(false)}
          onCreated={() => {
            setCreating(false);
            void load();
          }}
          onNotice={onNotice}
        />
      )}
    </div>
  );
}
