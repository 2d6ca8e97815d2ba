import { item_key, playlist_display_name } from '../format';
import type { PlaylistInfo } from '../types';
import { Modal } from '../shell/Modal';
import { PlaylistSizeAndUnit, PlaylistTableHead } from '../playlists/PlaylistTable';

export interface PlaylistPickerProps {
  playlists: PlaylistInfo[];
  onPick: (playlist: PlaylistInfo) => void;
  onClose: () => void;
  onRefresh: () => void;
}

export function PlaylistPicker({ playlists, onPick, onClose, onRefresh }: PlaylistPickerProps) {
  return (
    <Modal title="选择目标歌单" onClose={onClose}>
      <div class="modal-body">
        {playlists.length === 0 ? (
          <div class="empty-text">暂无歌单，请先创建</div>
        ) : (
          <div class="song-table-wrap">
            <table class="song-table">
              <PlaylistTableHead />
              <tbody>
                {playlists.map((p) => (
                  <tr key={item_key(p)} onClick={() => onPick(p)}>
                    <td class="col-title">{playlist_display_name(p)}</td>
                    <PlaylistSizeAndUnit playlist={p} />
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </div>
      <div class="modal-footer">
        <button class="modal-btn refresh" onClick={onRefresh}>
          刷新歌单
        </button>
        <button class="modal-btn" onClick={onClose}>
          取消
        </button>
      </div>
    </Modal>
  );
}
