import { useState } from 'preact/hooks';
import { error_text, invoke_command, open_dialog } from '../bridge';
import { playlist_display_name } from '../format';
import type { PlaylistInfo } from '../types';
import { Modal } from '../shell/Modal';

export interface AddSyncRuleDialogProps {
  playlistsCache: PlaylistInfo[];
  onClose: () => void;
  onAdded: () => void;
  onNotice: (text: string | null) => void;
}

const UNIT_TEXT = ['内置', 'SD 卡'];

export function AddSyncRuleDialog({ playlistsCache, onClose, onAdded, onNotice }: AddSyncRuleDialogProps) {
  const [path, setPath] = useState('');
  const [memUnit, setMemUnit] = useState(0);
  const [playlistNo, setPlaylistNo] = useState<number | null>(null);
  const [busy, setBusy] = useState(false);

  // A rule adds to a playlist on its own unit, so only that unit's playlists are offered and a
  // change of unit drops the chosen one.
  const offered = playlistsCache.filter((p) => p.mem_unit === memUnit);
  const choose_unit = (unit: number) => {
    if (unit !== memUnit) setPlaylistNo(null);
    setMemUnit(unit);
  };

  const browse = async () => {
    try {
      const picked = await open_dialog({ directory: true, multiple: false });
      if (typeof picked === 'string') setPath(picked);
    } catch (e) {
      onNotice('选择文件夹失败: ' + error_text(e));
    }
  };

  const add = async () => {
    const localPath = path.trim();
    if (localPath === '') return;
    setBusy(true);
    try {
      await invoke_command('add_sync_rule', { localPath, memUnit, playlistFileNo: playlistNo });
      onNotice('同步规则已添加');
      onAdded();
    } catch (e) {
      onNotice('添加失败: ' + error_text(e));
    }
    setBusy(false);
  };

  return (
    <Modal title="添加同步规则" onClose={onClose}>
      <div class="modal-body sync-add-body">
        <p class="modal-desc">镜像同步：本地文件夹为主，设备完全镜像本地内容。</p>
        <div class="sync-field">
          <label class="sync-label">本地文件夹</label>
          <div class="sync-path-row">
            <input
              type="text"
              class="filter-search sync-path-input"
              placeholder="选择或输入文件夹路径"
              value={path}
              onInput={(e) => setPath((e.target as HTMLInputElement).value)}
            />
            <button class="batch-btn" onClick={() => void browse()}>
              浏览
            </button>
          </div>
        </div>
        <div class="sync-field">
          <label class="sync-label">目标存储</label>
          <div class="mem-switch">
            {UNIT_TEXT.map((text, unit) => (
              <button key={unit} class={memUnit === unit ? 'active' : ''} onClick={() => choose_unit(unit)}>
                {text}
              </button>
            ))}
          </div>
        </div>
        <div>
          <label class="sync-label">目标歌单（可选，留空则不同步到歌单）</label>
          <select
            class="filter-search sync-playlist-select"
            value={playlistNo === null ? '' : String(playlistNo)}
            onChange={(e) => {
              const v = (e.target as HTMLSelectElement).value;
              setPlaylistNo(v === '' ? null : Number(v));
            }}
          >
            <option value="">不同步到歌单</option>
            {offered.map((p) => (
              <option key={p.file_no} value={String(p.file_no)}>
                {`${playlist_display_name(p)} (${UNIT_TEXT[p.mem_unit === 0 ? 0 : 1]})`}
              </option>
            ))}
          </select>
        </div>
      </div>
      <div class="modal-footer">
        <button class="modal-btn" onClick={onClose}>
          取消
        </button>
        <button class="modal-btn" disabled={busy || path.trim() === ''} onClick={() => void add()}>
          {busy ? '添加中…' : '添加'}
        </button>
      </div>
    </Modal>
  );
}
