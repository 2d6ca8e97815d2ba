import { NAV_ITEMS, type ViewId } from '../routes';
import type { WebDavStatus } from '../types';
import type { Navigate } from './hash_route';

function BackArrow() {
  return (
    <svg
      class="back-arrow"
      width="14"
      height="14"
      viewBox="0 0 14 14"
      fill="none"
      stroke="currentColor"
      stroke-width="1.6"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <polyline points="9,1 3,7 9,13" />
    </svg>
  );
}

function PaginateGlyph({ on }: { on: boolean }) {
  return on ? (
    <svg width="14" height="14" viewBox="0 0 14 14" fill="none" stroke="currentColor" stroke-width="1.3" aria-hidden="true">
      <rect x="1.5" y="1.5" width="11" height="11" />
      <line x1="7" y1="1.5" x2="7" y2="12.5" />
      <line x1="1.5" y1="7" x2="12.5" y2="7" />
    </svg>
  ) : (
    <svg width="14" height="14" viewBox="0 0 14 14" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" aria-hidden="true">
      <line x1="2" y1="3.5" x2="12" y2="3.5" />
      <line x1="2" y1="7" x2="12" y2="7" />
      <line x1="2" y1="10.5" x2="12" y2="10.5" />
    </svg>
  );
}

export interface TopBarProps {
  view: ViewId | null;
  navigate: Navigate;
  /** While a run is under way only the transmission view can be reached. */
  uploading: boolean;
  connected: boolean;
  webdav: WebDavStatus;
  webdavBusy: boolean;
  paginate: boolean;
  onDisconnect: () => void;
  onSwitchWebDav: () => void;
  onTogglePaginate: () => void;
}

export function TopBar(props: TopBarProps) {
  const { view, navigate, uploading, connected, webdav, webdavBusy, paginate } = props;
  const running = webdav.type === 'running';
  return (
    <div class="top-bar">
      <button class="device-circle-mini" title="断开并返回" aria-label="断开并返回" onClick={props.onDisconnect}>
        <BackArrow />
      </button>
      <nav class="menu-bar">
        {NAV_ITEMS.map((item) => {
          const locked = uploading && item.action !== 'transmission';
          const cls = ['menu-item', view === item.action ? 'active' : '', locked ? 'locked' : ''].filter(Boolean).join(' ');
          return (
            <button key={item.action} class={cls} disabled={locked} title={locked ? '传输进行中，请等待完成' : undefined} onClick={() => navigate(item.action)}>
              <span class="menu-label">{item.label}</span>
            </button>
          );
        })}
      </nav>
      <button
        class={running ? 'webdav-btn running' : 'webdav-btn'}
        disabled={webdavBusy || !connected}
        title={running ? 'WebDAV 运行中，点击停止' : '启动 WebDAV 虚拟U盘并自动挂载'}
        // a double click is one wish: its second click would undo the first, which may already be done
        onClick={(e) => {
          if (e.detail <= 1) props.onSwitchWebDav();
        }}
      >
        {webdavBusy ? '…' : '虚拟U盘'}
      </button>
      <button
        class={paginate ? 'paginate-toggle active' : 'paginate-toggle'}
        title={paginate ? '当前：分页显示，点击切换为全部' : '当前：全部显示，点击切换为分页'}
        aria-label={paginate ? '切换为全部显示' : '切换为分页显示'}
        onClick={props.onTogglePaginate}
      >
        <PaginateGlyph on={paginate} />
      </button>
    </div>
  );
}
