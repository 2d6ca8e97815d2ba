import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command, set_demo_mode } from '../bridge';
import { ConnectScene } from '../connect/ConnectScene';
import { ForceConnectDialog } from '../connect/ForceConnectDialog';
import { active_view, device_label, NAV_ITEMS, page_label } from '../routes';
import { load_settings, store_settings, type Settings } from '../settings';
import { StorageStatusBar } from '../storage/StorageStatusBar';
import type {
  ConfirmRequest,
  PlaylistInfo,
  SongInfo,
  StorageInfo,
  StoragePair,
  TransferEntry,
  WebDavStatus,
} from '../types';
import { DebugPanel } from './DebugPanel';
import { useHashRoute } from './hash_route';
import { TitleBar } from './TitleBar';
import { ViewSwitch, type ViewInputs } from './ViewSwitch';

export const WATCHDOG_MS = 30000;
export const PLAYLISTS_MS = 60000;
export const WEBDAV_POLL_MS = 3000;
export const WEBDAV_ADDR = 'http://127.0.0.1:8765';

const noop = () => undefined;
const NO_STORAGE: StoragePair = { internal: null, sd: null };

/** Files are still being sent: a run is under way and not every entry has finished. */
export function is_transferring(uploading: boolean, entries: TransferEntry[]): boolean {
  return uploading && entries.length > 0 && !entries.every((e) => e.status === 'done' || e.status === 'failed');
}

function BackArrow() {
  return (
    <svg class="back-arrow" width="14" height="14" viewBox="0 0 14 14" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">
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

export function AppShell() {
  const [connected, setConnected] = useState(false);
  const [connecting, setConnecting] = useState(false);
  const [route, navigate] = useHashRoute();
  const [modelId, setModelId] = useState('s-series');
  const [storage, setStorage] = useState<StoragePair>(NO_STORAGE);
  const [notice, setNotice] = useState<string | null>(null);
  // the upload run, the drop target and the dialogs below are filled in by their own views
  const [uploading] = useState(false);
  const [entries] = useState<TransferEntry[]>([]);
  const [forceOpen, setForceOpen] = useState(false);
  const [paginate, setPaginate] = useState(false);
  const [refreshKey, setRefreshKey] = useState(0);
  const [playlists, setPlaylists] = useState<PlaylistInfo[]>([]);
  const [, setPlaying] = useState<SongInfo | null>(null);
  const [, setDetailSong] = useState<SongInfo | null>(null);
  const [, setConfirmRequest] = useState<ConfirmRequest | null>(null);
  const [webdav, setWebdav] = useState<WebDavStatus>({ type: 'stopped' });
  const [webdavBusy, setWebdavBusy] = useState(false);
  const [debugShown, setDebugShown] = useState(false);
  const [settings, setSettings] = useState<Settings>(load_settings);

  const watchdog = useRef<ReturnType<typeof setInterval> | null>(null);
  const webdavBusyRef = useRef(false);

  const view = active_view(route);
  const transferring = is_transferring(uploading, entries);

  const refresh_storage = useCallback(async () => {
    let internal: StorageInfo;
    try {
      internal = await invoke_command<StorageInfo>('get_storage', { memUnit: 0 });
    } catch {
      return;
    }
    let sd: StorageInfo | null = null;
    try {
      sd = await invoke_command<StorageInfo>('get_storage', { memUnit: 1 });
    } catch {
      sd = null;
    }
    setStorage({ internal, sd });
  }, []);

  const refresh_playlists = useCallback(async () => {
    const cache: PlaylistInfo[] = [];
    for (const memUnit of [0, 1]) {
      try {
        const list = await invoke_command<PlaylistInfo[]>('list_playlists', { memUnit });
        if (Array.isArray(list)) for (const p of list) cache.push({ ...p, mem_unit: memUnit });
      } catch {
        // that unit is left out of the cache
      }
    }
    setPlaylists(cache);
  }, []);

  const stop_watchdog = useCallback(() => {
    if (watchdog.current !== null) {
      clearInterval(watchdog.current);
      watchdog.current = null;
    }
  }, []);

  const start_watchdog = useCallback(() => {
    stop_watchdog();
    watchdog.current = setInterval(async () => {
      let alive = false;
      try {
        alive = (await invoke_command<boolean>('is_connected')) === true;
      } catch {
        alive = false;
      }
      if (!alive) {
        setConnected(false);
        stop_watchdog();
        setNotice('设备已断开');
        return;
      }
      invoke_command('get_storage', { memUnit: 0 }).catch(noop);
    }, WATCHDOG_MS);
  }, [stop_watchdog]);

  // start-up check: a player may already be open in the back end
  useEffect(() => {
    invoke_command<boolean>('is_connected')
      .then((open) => {
        if (open === true) {
          setConnected(true);
          setModelId('s-series');
        }
      })
      .catch(noop);
    return stop_watchdog;
  }, []);

  // tray tooltip: on first show and on every change of the connection
  useEffect(() => {
    invoke_command('update_tray_tooltip', { connected, transferring: null }).catch(noop);
  }, [connected]);

  useEffect(() => {
    if (!uploading || entries.length === 0) return;
    const finished = entries.filter((e) => e.status === 'done' || e.status === 'failed').length;
    invoke_command('update_tray_tooltip', { connected: true, transferring: [finished, entries.length] }).catch(noop);
  }, [uploading, entries]);

  // playlists: at connection, every minute while connected, and on each refresh key
  useEffect(() => {
    if (!connected) return;
    void refresh_playlists();
    const timer = setInterval(() => void refresh_playlists(), PLAYLISTS_MS);
    return () => clearInterval(timer);
  }, [connected]);

  useEffect(() => {
    if (connected) void refresh_playlists();
  }, [refreshKey, connected]);

  // WebDAV status: polled while connected; answers after the end are dropped
  useEffect(() => {
    if (!connected) {
      setWebdav({ type: 'stopped' });
      return;
    }
    let live = true;
    const poll = () => {
      invoke_command<WebDavStatus>('get_webdav_status')
        .then((status) => {
          if (live && status) setWebdav(status);
        })
        .catch(noop);
    };
    poll();
    const timer = setInterval(poll, WEBDAV_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [connected]);

  // Alt+Shift+D shows and hides the debug panel, in every state of the page
  useEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if (e.altKey && e.shiftKey && (e.key === 'D' || e.key === 'd')) {
        e.preventDefault();
        setDebugShown((shown) => !shown);
      }
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, []);

  const become_connected = (model: string) => {
    setConnected(true);
    setModelId(model);
  };

  const connect_device = async () => {
    setConnecting(true);
    setNotice(null);
    try {
      await invoke_command('open_device');
      become_connected('s-series');
      navigate('songs');
      start_watchdog();
      await refresh_storage();
    } catch (e) {
      setNotice('连接失败：' + error_text(e));
    }
    setConnecting(false);
  };

  const connected_listed = () => {
    become_connected('s-series');
    setForceOpen(false);
    navigate('songs');
    start_watchdog();
    void refresh_storage();
  };

  const connected_forced = (model: string) => {
    become_connected(model);
    setForceOpen(false);
    navigate('songs');
    start_watchdog();
    void refresh_storage();
  };

  const enter_demo = () => {
    set_demo_mode(true);
    become_connected('s-series');
    navigate('songs');
    void refresh_storage();
  };

  const disconnect_device = () => {
    navigate(null);
    setConnected(false);
    stop_watchdog();
    setStorage(NO_STORAGE);
    invoke_command('close_device').catch(noop);
  };

  const switch_webdav = async () => {
    if (webdavBusyRef.current) return;
    webdavBusyRef.current = true;
    setWebdavBusy(true);
    try {
      if (webdav.type === 'running') {
        await invoke_command('stop_webdav');
        setWebdav({ type: 'stopped' });
      } else {
        await invoke_command('start_webdav');
        setWebdav({ type: 'running', addr: WEBDAV_ADDR });
        try {
          await invoke_command('mount_webdav');
        } catch (e) {
          setNotice('WebDAV 已启动，但自动挂载失败：' + error_text(e));
        }
      }
    } catch (e) {
      setWebdav({ type: 'error', message: error_text(e) });
    }
    webdavBusyRef.current = false;
    setWebdavBusy(false);
  };

  const play_preview = async (song: SongInfo) => {
    setPlaying(song);
    try {
      await invoke_command('play_song', { fileNo: song.file_no, memUnit: song.mem_unit });
    } catch (e) {
      setNotice('播放失败：' + error_text(e));
      setPlaying(null);
    }
  };

  const saveSettings = (next: Settings) => {
    setSettings(next);
    store_settings(next);
  };

  const inputs: ViewInputs = {
    onError: setNotice,
    paginate,
    refreshKey,
    playlistsCache: playlists,
    onRefresh: () => setRefreshKey((k) => k + 1),
    onRefreshStorage: () => void refresh_storage(),
    onRefreshPlaylists: () => void refresh_playlists(),
    onPlaySong: (song) => void play_preview(song),
    onShowDetail: setDetailSong,
    onConfirm: setConfirmRequest,
    onPickFiles: noop,
    isUploading: uploading,
    files: entries,
    uploading,
    notice,
    settings,
    onSave: saveSettings,
  };

  const debug = debugShown && (
    <DebugPanel route={route} navigate={navigate} connected={connected} playlistsCount={playlists.length} paginate={paginate} />
  );

  if (!connected) {
    return (
      <div class="app-frame">
        <TitleBar deviceLabel={null} transmitting={false} pageLabel="首页" />
        <ConnectScene
          connecting={connecting}
          notice={notice}
          onConnect={() => void connect_device()}
          onForceAdd={() => setForceOpen(true)}
          onDemo={enter_demo}
          onConnected={connected_listed}
        />
        {forceOpen && <ForceConnectDialog onClose={() => setForceOpen(false)} onConnected={connected_forced} />}
        {debug}
      </div>
    );
  }

  const running = webdav.type === 'running';

  return (
    <div class="app-frame">
      <TitleBar deviceLabel={device_label(true, modelId)} transmitting={transferring} pageLabel={page_label(view)} />
      <div class="top-bar">
        <button class="device-circle-mini" title="断开并返回" aria-label="断开并返回" onClick={disconnect_device}>
          <BackArrow />
        </button>
        <nav class="menu-bar">
          {NAV_ITEMS.map((item) => {
            const locked = uploading && item.action !== 'transmission';
            const cls = ['menu-item', view === item.action ? 'active' : '', locked ? 'locked' : ''].filter(Boolean).join(' ');
            return (
              <button
                key={item.action}
                class={cls}
                disabled={locked}
                title={locked ? '传输进行中，请等待完成' : undefined}
                onClick={() => navigate(item.action)}
              >
                <span class="menu-label">{item.label}</span>
              </button>
            );
          })}
        </nav>
        <button
          class={running ? 'webdav-btn running' : 'webdav-btn'}
          disabled={webdavBusy || !connected}
          title={running ? 'WebDAV 运行中，点击停止' : '启动 WebDAV 虚拟U盘并自动挂载'}
          onClick={() => void switch_webdav()}
        >
          {webdavBusy ? '…' : '虚拟U盘'}
        </button>
        <button
          class={paginate ? 'paginate-toggle active' : 'paginate-toggle'}
          title={paginate ? '当前：分页显示，点击切换为全部' : '当前：全部显示，点击切换为分页'}
          aria-label={paginate ? '切换为全部显示' : '切换为分页显示'}
          onClick={() => setPaginate((p) => !p)}
        >
          <PaginateGlyph on={paginate} />
        </button>
      </div>
      <div class="launcher">
        <div class="content-area">
          {view ? (
            <div class="view-container" key={view}>
              <ViewSwitch view={view} inputs={inputs} />
            </div>
          ) : (
            <div class="launcher-hint">
              <div class="launcher-hint-main">选择上方功能开始操作</div>
              <div class="launcher-hint-sub">提示：可直接拖拽 MP3 文件或文件夹到任意位置上传</div>
            </div>
          )}
        </div>
        <StorageStatusBar storage={storage} />
        {notice && (
          <div class="notice-toast" role="status">
            <span class="notice-text">{notice}</span>
            <button class="notice-close" aria-label="关闭" onClick={() => setNotice(null)}>
              ×
            </button>
          </div>
        )}
      </div>
      {debug}
    </div>
  );
}
