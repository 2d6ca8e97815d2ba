import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command } from '../bridge';
import { display_title } from '../format';
import type { SongInfo } from '../types';
import { listed_view, song_changed } from './song_fields';
import { Modal } from '../shell/Modal';

export interface RenameDialogProps {
  song: SongInfo;
  onClose: () => void;
  onRenamed: () => void;
  onNotice: (text: string | null) => void;
}

export function RenameDialog({ song, onClose, onRenamed, onNotice }: RenameDialogProps) {
  const original = display_title(song, '');
  const [text, setText] = useState(original);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const timer = setTimeout(() => {
      field.current?.focus();
      field.current?.select();
    }, 50);
    return () => clearTimeout(timer);
  }, []);

  const submit = async () => {
    const title = text.trim();
    if (title === '') {
      onNotice('标题不能为空');
      return;
    }
    if (title === original) {
      onClose();
      return;
    }
    setBusy(true);
    try {
      const stored = await invoke_command('rename_song', { fileNo: song.file_no, memUnit: song.mem_unit, newTitle: title, listed: listed_view(song) });
      onNotice(stored === title ? '已重命名' : `已重命名：标题超出播放器能存的 64 字节，存为「${stored}」`);
      onRenamed();
      onClose();
    } catch (e) {
      const text = error_text(e);
      onNotice('重命名失败：' + text);
      setBusy(false);
      // the list shows what the number names now
      if (song_changed(text)) {
        onRenamed();
        onClose();
      }
    }
  };

  const on_key_down = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !busy) {
      e.preventDefault();
      void submit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  };

  return (
    <Modal title="重命名" class="rename-modal" onClose={onClose}>
      <div class="modal-body">
        <div class="rename-original">
          <span class="rename-label">原始标题：</span>
          <span class="rename-original-value">{original || '(无标题)'}</span>
        </div>
        <input
          ref={field}
          class="rename-input"
          type="text"
          placeholder="输入新的歌曲标题"
          value={text}
          disabled={busy}
          onInput={(e) => setText(e.currentTarget.value)}
          onKeyDown={on_key_down}
        />
      </div>
      <div class="modal-footer">
        <button class="modal-btn" disabled={busy} onClick={onClose}>
          取消
        </button>
        <button class="modal-btn primary" disabled={busy || text.trim() === ''} onClick={() => void submit()}>
          确认
        </button>
      </div>
    </Modal>
  );
}
