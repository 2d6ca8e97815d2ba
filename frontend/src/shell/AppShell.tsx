import { useState } from 'preact/hooks';
import { error_text, invoke_command } from '../bridge';
import { ConnectScene } from '../connect/ConnectScene';
import { ForceConnectDialog } from '../connect/ForceConnectDialog';
import { active_view, device_label, page_label } from '../routes';
import { PlayerBar } from '../player/PlayerBar';
import { load_settings, store_settings, to_text_options, type Settings } from '../settings';
import { StorageStatusBar } from '../storage/StorageStatusBar';
import type { ConfirmRequest, SongInfo } from '../types';
import { SongDetailDialog } from '../songs/SongDetailDialog';
import { listed_view, song_changed } from '../songs/song_fields';
import type { BatchReport } from './batch_report';
import { BatchReportDialog } from './BatchReportDialog';
import { ConfirmDialog } from './ConfirmDialog';
import { DebugPanel, useDebugShortcut } from './DebugPanel';
import { useHashRoute } from './hash_route';
import { TitleBar } from './TitleBar';
import { DropTargetDialog } from '../upload/DropTargetDialog';
import { TopBar } from './TopBar';
import { useUploadRun } from './upload_run';
import { useConnection } from './use_connection';
import { useDropTarget } from './use_drop_target';
import { usePlaylists } from './use_playlists';
import { useTrayTooltip } from './use_tray_tooltip';
import { useWebDav } from './use_webdav';
import { ViewSwitch, type ViewInputs } from './ViewSwitch';

const noop = () => undefined;

export function AppShell() {
  const [route, navigate] = useHashRoute();
  const [notice, setNotice] = useState<string | null>(null);
  const [forceOpen, setForceOpen] = useState(false);
  const [paginate, setPaginate] = useState(false);
  const [refreshKey, setRefreshKey] = useState(0);
  const [playing, setPlaying] = useState<SongInfo | null>(null);
  const [detailSong, setDetailSong] = useState<SongInfo | null>(null);
  const [confirmRequest, setConfirmRequest] = useState<ConfirmRequest | null>(null);
  const [settings, setSettings] = useState<Settings>(load_settings);
  const [report, setReport] = useState<BatchReport | null>(null);

  const connection = useConnection(navigate, setNotice);
  const { connected } = connection;
  const upload = useUploadRun({
    setNotice,
    showTransfers: () => navigate('transmission'),
    textOptions: () => to_text_options(settings),
    refreshStorage: connection.refresh_storage,
    onRefresh: () => setRefreshKey((k) => k + 1),
    onReport: setReport,
  });
  const drop = useDropTarget(connected);
  const playlists = usePlaylists(connected, refreshKey);
  const webdav = useWebDav(connected, setNotice);
  const debugShown = useDebugShortcut();
  useTrayTooltip(connected, upload.uploading, upload.entries);

  const view = active_view(route);

  const connected_opened = (model: string) => {
    setForceOpen(false);
    connection.connected_opened(model);
  };

  // A song that changed under its row is shown and played by no other: the lists are read again.
  const relist = () => setRefreshKey((k) => k + 1);

  const play_preview = async (song: SongInfo) => {
    setPlaying(song);
    try {
      await invoke_command('play_song', { fileNo: song.file_no, memUnit: song.mem_unit, listed: listed_view(song) });
    } catch (e) {
      const text = error_text(e);
      setNotice('播放失败：' + text);
      setPlaying(null);
      if (song_changed(text)) relist();
    }
  };

  const detail_song_changed = (text: string) => {
    setNotice(text);
    relist();
  };

  const close_player = () => {
    invoke_command('stop_audio').catch(noop);
    setPlaying(null);
  };

  // The record holds for this run of the page even when the store cannot be written; the
  // store's error goes to the caller.
  const saveSettings = (next: Settings) => {
    setSettings(next);
    store_settings(next);
  };

  const confirm_drop = (memUnit: number) => {
    const paths = drop.dropped ?? [];
    drop.clear();
    void upload.run_upload(paths, memUnit);
  };

  const inputs: ViewInputs = {
    onNotice: setNotice,
    paginate,
    refreshKey,
    playlistsCache: playlists.items,
    playlists,
    onRefresh: () => setRefreshKey((k) => k + 1),
    onRefreshStorage: connection.refresh_storage,
    storage: connection.storage,
    onRefreshPlaylists: () => void playlists.refresh(),
    onPlaySong: (song) => void play_preview(song),
    onShowDetail: setDetailSong,
    onConfirm: setConfirmRequest,
    onReport: setReport,
    onPickFiles: upload.run_upload,
    isUploading: upload.uploading,
    files: upload.entries,
    uploading: upload.uploading,
    notice,
    settings,
    onSave: saveSettings,
  };

  // a batch's result outlives the view that ran it, and the connection too
  const reportDialog = report && <BatchReportDialog report={report} onClose={() => setReport(null)} />;

  const debug = debugShown && (
    <DebugPanel route={route} navigate={navigate} connected={connected} playlistsCount={playlists.items.length} paginate={paginate} />
  );

  if (!connected) {
    return (
      <div class="app-frame">
        <TitleBar deviceLabel={null} transmitting={false} pageLabel="首页" />
        <ConnectScene
          connecting={connection.connecting}
          notice={notice}
          onConnect={() => void connection.connect_device()}
          onForceAdd={() => setForceOpen(true)}
          onDemo={connection.enter_demo}
          onConnected={() => connected_opened('s-series')}
        />
        {forceOpen && <ForceConnectDialog onClose={() => setForceOpen(false)} onConnected={connected_opened} />}
        {reportDialog}
        {debug}
      </div>
    );
  }

  return (
    <div class="app-frame">
      <TitleBar deviceLabel={device_label(true, connection.modelId)} transmitting={upload.transferring} pageLabel={page_label(view)} />
      <TopBar
        view={view}
        navigate={navigate}
        uploading={upload.uploading}
        connected={connected}
        webdav={webdav.status}
        webdavBusy={webdav.busy}
        paginate={paginate}
        onDisconnect={connection.disconnect_device}
        onSwitchWebDav={() => void webdav.toggle()}
        onTogglePaginate={() => setPaginate((p) => !p)}
      />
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
        <StorageStatusBar storage={connection.storage.pair} />
        {playing && <PlayerBar song={playing} onClose={close_player} />}
        {notice && (
          <div class="notice-toast" role="status">
            <span class="notice-text">{notice}</span>
            <button class="notice-close" aria-label="关闭" onClick={() => setNotice(null)}>
              ×
            </button>
          </div>
        )}
      </div>
      {drop.dragging && !upload.uploading && (
        <div class="drag-overlay">
          <div class="drag-card">
            <div class="drag-text">松开上传到设备</div>
          </div>
        </div>
      )}
      {detailSong && <SongDetailDialog song={detailSong} onClose={() => setDetailSong(null)} onSongChanged={detail_song_changed} />}
      {confirmRequest && <ConfirmDialog state={confirmRequest} onClose={() => setConfirmRequest(null)} />}
      {drop.dropped && <DropTargetDialog paths={drop.dropped} onCancel={drop.clear} onConfirm={confirm_drop} />}
      {reportDialog}
      {debug}
    </div>
  );
}
