import { useEffect } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import type { DeleteProgress, PlaylistAddProgress } from '../types';

export interface BatchActions {
  convertSelected: () => void;
  stripSelected: () => void;
  repairSelected: () => void;
  convertAll: () => void;
  stripAll: () => void;
  repairAll: () => void;
}

export interface BatchToolbarProps {
  selected: number;
  onSelectAll: () => void;
  onClear: () => void;
  onDelete: () => void;
  onAddToPlaylist?: () => void;
  onReload: () => void;
  busy: boolean;
  showAddToPlaylist: boolean;
  moreOpen?: boolean;
  setMoreOpen?: (open: boolean) => void;
  actions?: BatchActions;
  /** How far a batch delete is; while it runs the selection and its actions are locked. */
  deleteProgress?: DeleteProgress | null;
  /** How far a batch add to a playlist is; while it runs 加入歌单 is locked. */
  addProgress?: PlaylistAddProgress | null;
}

function with_count(label: string, count: number): string {
  return count > 0 ? `${label} (${count})` : label;
}

function MoreMenu({ selected, actions, close }: { selected: number; actions: BatchActions; close: () => void }) {
  const close_menu = useLatest(close);
  // armed on the next turn, so the click that opened the menu does not close it
  useEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close_menu();
    };
    const timer = setTimeout(() => {
      window.addEventListener('click', close_menu);
      window.addEventListener('keydown', on_key);
    }, 0);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('click', close_menu);
      window.removeEventListener('keydown', on_key);
    };
  }, [close_menu]);
  const none = selected === 0;
  return (
    <div class="batch-more-menu" onClick={(e) => e.stopPropagation()}>
      <div class="batch-more-group-title">仅选中（{selected}）</div>
      <button class="batch-more-item" disabled={none} onClick={actions.convertSelected}>
        转拼音
      </button>
      <button class="batch-more-item" disabled={none} onClick={actions.stripSelected}>
        去词
      </button>
      <button class="batch-more-item" disabled={none} onClick={actions.repairSelected}>
        修复编码
      </button>
      <div class="batch-more-sep" />
      <div class="batch-more-group-title">全部歌曲</div>
      <button class="batch-more-item" onClick={actions.convertAll}>
        全部转拼音
      </button>
      <button class="batch-more-item" onClick={actions.stripAll}>
        全部去词
      </button>
      <div class="batch-more-sep" />
      <button class="batch-more-item" onClick={actions.repairAll}>
        修复所有编码
      </button>
    </div>
  );
}

export function BatchToolbar(props: BatchToolbarProps) {
  const { selected, busy, moreOpen, setMoreOpen, actions, deleteProgress, addProgress } = props;
  const locked = Boolean(deleteProgress);
  const none = selected === 0 || locked;
  return (
    <div class="batch-toolbar">
      <button class="batch-btn" disabled={locked} onClick={props.onSelectAll}>
        全选
      </button>
      <button class="batch-btn" disabled={none} onClick={props.onClear}>
        清空
      </button>
      <button class="batch-btn danger" disabled={none} onClick={props.onDelete}>
        {with_count('删除', selected)}
      </button>
      {deleteProgress && (
        <span class="batch-progress" role="status">
          删除中 {deleteProgress.current} / {deleteProgress.total}
        </span>
      )}
      {props.showAddToPlaylist && (
        <button class="batch-btn" disabled={none || Boolean(addProgress)} onClick={props.onAddToPlaylist}>
          {with_count('加入歌单', selected)}
        </button>
      )}
      {addProgress && (
        <span class="batch-progress" role="status">
          加入歌单中 {addProgress.current} / {addProgress.total}
        </span>
      )}
      {actions && setMoreOpen && (
        <div class="batch-more-wrap">
          <button
            class="batch-btn"
            disabled={locked}
            onClick={(e) => {
              e.stopPropagation();
              setMoreOpen(!moreOpen);
            }}
          >
            更多
          </button>
          {moreOpen && <MoreMenu selected={selected} actions={actions} close={() => setMoreOpen(false)} />}
        </div>
      )}
      <button class="batch-btn refresh" title="刷新" disabled={busy} onClick={props.onReload}>
        刷新
      </button>
    </div>
  );
}
