import { useEffect } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import type { SongInfo } from '../types';

export interface MenuAnchor {
  x: number;
  y: number;
  song: SongInfo;
}

type SongAction = (song: SongInfo) => void;

export interface SongContextMenuProps {
  state: MenuAnchor | null;
  onClose: () => void;
  onPlay: SongAction;
  onAddToPlaylist: SongAction;
  onShowDetail: SongAction;
  onDownload: SongAction;
  onDelete: SongAction;
  onRename: SongAction;
  onRepairEncoding: SongAction;
}

const MENU_WIDTH = 200;
const MENU_HEIGHT = 280;

/** Where the menu's corner goes so that it stays inside the window. */
export function menu_position(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.min(x, width - MENU_WIDTH), top: Math.min(y, height - MENU_HEIGHT) };
}

export function SongContextMenu(props: SongContextMenuProps) {
  const { state } = props;
  const onClose = useLatest(props.onClose);

  // armed on the next turn, so the right click that opened or moved the menu does not close it
  useEffect(() => {
    if (!state) return;
    const on_key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    const timer = setTimeout(() => {
      window.addEventListener('click', onClose);
      window.addEventListener('contextmenu', onClose);
      window.addEventListener('keydown', on_key);
    }, 0);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('click', onClose);
      window.removeEventListener('contextmenu', onClose);
      window.removeEventListener('keydown', on_key);
    };
  }, [state, onClose]);

  if (!state) return null;
  const { left, top } = menu_position(state.x, state.y, window.innerWidth, window.innerHeight);
  const item = (label: string, action: SongAction, cls = 'context-menu-item') => (
    <button
      class={cls}
      onClick={() => {
        action(state.song);
        onClose();
      }}
    >
      {label}
    </button>
  );
  return (
    <div class="context-menu" style={{ left: `${left}px`, top: `${top}px` }} role="menu">
      {item('播放试听', props.onPlay)}
      {item('加入歌单', props.onAddToPlaylist)}
      {item('详细信息', props.onShowDetail)}
      <div class="context-menu-sep" />
      {item('重命名', props.onRename)}
      {item('下载到本地', props.onDownload)}
      {item('修复编码', props.onRepairEncoding)}
      <div class="context-menu-sep" />
      {item('删除', props.onDelete, 'context-menu-item danger')}
    </div>
  );
}
