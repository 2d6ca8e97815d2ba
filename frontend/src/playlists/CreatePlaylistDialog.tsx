import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command } from '../bridge';
import { Modal } from '../shell/Modal';

export interface CreatePlaylistDialogProps {
  onClose: () => void;
  onCreated: () => void;
  onNotice: (text: string | null) => void;
}

export function CreatePlaylistDialog({ onClose, onCreated, onNotice }: CreatePlaylistDialogProps) {
  const [name, setName] = useState('');
  const [memUnit, setMemUnit] = useState(0);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const trimmed = name.trim();

  useEffect(() => field.current?.focus(), []);

  const create = async () => {
    if (trimmed === '') return;
    setBusy(true);
    try {
      await invoke_command('create_playlist', { name: trimmed, memUnit });
      onNotice(`歌单 "${trimmed}" 已创建`);
      onCreated();
    } catch (e) {
      onNotice('创建失败：' + error_text(e));
    }
    setBusy(false);
  };

  return (
    <Modal title="新建歌单" onClose={onClose}>
      <div class="modal-body">
        <input
          ref={field}
          class="filter-search playlist-name-input"
          type="text"
          placeholder="歌单名称"
          value={name}
          onInput={(e) => setName(e.currentTarget.value)}
        />
        <div class="mem-switch playlist-unit-switch">
          <button class={memUnit === 0 ? 'active' : undefined} onClick={() => setMemUnit(0)}>
            内置
          </button>
          <button class={memUnit === 1 ? 'active' : undefined} onClick={() => setMemUnit(1)}>
            SD 卡
          </button>
        </div>
      </div>
      <div class="modal-footer">
        <button class="modal-btn" onClick={onClose}>
          取消
        </button>
        <button class="modal-btn" disabled={busy || trimmed === ''} onClick={() => void create()}>
          {busy ? '创建中…' : '创建'}
        </button>
      </div>
    </Modal>
  );
}
