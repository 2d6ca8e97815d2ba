import { useEffect, useRef, useState } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import { useMounted } from '../hooks/use_mounted';
import { error_text, invoke_command } from '../bridge';
import { display_title, item_key, playlist_display_name, size_text_compact } from '../format';
import { MemBadge } from '../lists/cells';
import { RenameDialog } from '../songs/RenameDialog';
import { SongContextMenu, type MenuAnchor } from '../songs/SongContextMenu';
import { listed_view, song_changed, time_text } from '../songs/song_fields';
import type { PlaylistInfo, SongInfo } from '../types';

export interface PlaylistDetailProps {
  playlist: PlaylistInfo;
  onBack: () => void;
  onNotice: (text: string | null) => void;
  onPlaySong: (song: SongInfo) => void;
  onShowDetail: (song: SongInfo) => void;
  /** The shell's refresh: a new key lists the playlist again. */
  refreshKey?: number;
  /** Reads the storage records again: a rename or repair may store the song anew. */
  onRefreshStorage: () => Promise<void>;
}

function BackChevron() {
  return (
    <svg
      width="12"
      height="12"
      viewBox="0 0 14 14"
      fill="none"
      stroke="currentColor"
      stroke-width="1.6"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d="M9 1 L3 7 L9 13" />
    </svg>
  );
}

export function PlaylistDetail({ playlist, onBack, onNotice, onPlaySong, onShowDetail, refreshKey, onRefreshStorage }: PlaylistDetailProps) {
  const [songs, setSongs] = useState<SongInfo[]>([]);
  const [loading, setLoading] = useState(true);
  const [menu, setMenu] = useState<MenuAnchor | null>(null);
  const [renaming, setRenaming] = useState<SongInfo | null>(null);
  const mounted = useMounted();

  // a reload after a change keeps that change's notice
  const load = async (clearNotice: boolean) => {
    setLoading(true);
    if (clearNotice) onNotice(null);
    try {
      const answer = await invoke_command('list_playlist_songs', { playlistFileNo: playlist.file_no, memUnit: playlist.mem_unit });
      if (mounted()) setSongs(answer);
    } catch (e) {
      if (mounted()) onNotice('加载歌单内容失败: ' + error_text(e));
    }
    if (mounted()) setLoading(false);
  };

  // opening clears the notice; the shell's refresh keeps the one that asked for it (a row whose
  // song changed under a play or a detail)
  const first_load = useLatest(load);
  const opening = useRef(true);
  useEffect(() => {
    void first_load(opening.current);
    opening.current = false;
  }, [first_load, refreshKey]);

  const repair = async (song: SongInfo) => {
    try {
      const outcome = await invoke_command('repair_song_encoding', { fileNo: song.file_no, memUnit: song.mem_unit, listed: listed_view(song) });
      if (!mounted()) return;
      onNotice(outcome?.result === 'unchanged' ? '编码正常，无需修复' : '编码已修复');
      void onRefreshStorage();
      void load(false);
    } catch (e) {
      if (!mounted()) return;
      const text = error_text(e);
      onNotice('修复失败：' + text);
      if (song_changed(text)) void load(false);
    }
  };

  return (
    <div class="pane list-pane">
      <div class="detail-header">
        <button class="back-btn" title="返回" onClick={onBack}>
          <BackChevron />
        </button>
        <h2>{playlist_display_name(playlist)}</h2>
        <MemBadge unit={playlist.mem_unit} />
        <span class="count-badge">{songs.length} 首</span>
        <button class="refresh-btn" disabled={loading} onClick={() => void load(true)}>
          刷新
        </button>
      </div>
      {loading ? (
        <div class="loading-text">加载中…</div>
      ) : songs.length === 0 ? (
        <div class="empty-text">歌单为空</div>
      ) : (
        <div class="song-table-wrap">
          <table class="song-table">
            <thead>
              <tr>
                <th class="col-title">标题</th>
                <th class="col-time">时长</th>
                <th class="col-size">大小</th>
                <th class="col-mem">存储</th>
              </tr>
            </thead>
            <tbody>
              {songs.map((song) => (
                <tr
                  key={item_key(song)}
                  onDblClick={() => onPlaySong(song)}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    e.stopPropagation();
                    setMenu({ x: e.clientX, y: e.clientY, song });
                  }}
                >
                  <td class="col-title">{display_title(song, '(无标题)')}</td>
                  <td class="col-time">{time_text(song.time)}</td>
                  <td class="col-size">{size_text_compact(song.size)}</td>
                  <td class="col-mem">
                    <MemBadge unit={song.mem_unit} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <SongContextMenu
        state={menu}
        onClose={() => setMenu(null)}
        onPlay={onPlaySong}
        onAddToPlaylist={() => onNotice('歌单内歌曲无需再添加到歌单')}
        onShowDetail={onShowDetail}
        onDownload={() => onNotice('请在歌曲页面下载')}
        onDelete={() => onNotice('请在歌曲页面删除')}
        onRename={setRenaming}
        onRepairEncoding={(song) => void repair(song)}
      />
      {renaming && (
        <RenameDialog
          song={renaming}
          onClose={() => setRenaming(null)}
          onRenamed={() => {
            void onRefreshStorage();
            void load(false);
          }}
          onNotice={onNotice}
        />
      )}
    </div>
  );
}
