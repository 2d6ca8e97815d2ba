import { AboutView } from '../about/AboutView';
import { PlaylistsView } from '../playlists/PlaylistsView';
import { NAV_ITEMS, type ViewId } from '../routes';
import { SettingsView } from '../settings_view/SettingsView';
import { SongsView } from '../songs/SongsView';
import { DeviceInfoView } from '../storage/DeviceInfoView';
import { SyncView } from '../sync/SyncView';
import { TransmissionView } from '../transfer/TransmissionView';
import { UploadView } from '../upload/UploadView';
import type { ConfirmRequest, PlaylistInfo, SongInfo, TransferEntry } from '../types';
import type { Settings } from '../settings';
import type { ItemSource } from '../lists/use_unit_listing';
import type { FreedFile, StorageSource } from '../storage/storage_source';
import type { BatchReport } from './batch_report';

export interface ViewInputs {
  onNotice: (text: string | null) => void;
  paginate: boolean;
  refreshKey: number;
  playlistsCache: PlaylistInfo[];
  playlists: ItemSource<PlaylistInfo>;
  onRefresh: () => void;
  onRefreshStorage: (freed?: readonly FreedFile[]) => Promise<void>;
  storage: StorageSource;
  onRefreshPlaylists: () => void;
  onPlaySong: (song: SongInfo) => void;
  onShowDetail: (song: SongInfo) => void;
  onConfirm: (request: ConfirmRequest) => void;
  onReport: (report: BatchReport) => void;
  onPickFiles: (paths: string[], memUnit: number) => Promise<void>;
  isUploading: boolean;
  files: TransferEntry[];
  uploading: boolean;
  notice: string | null;
  settings: Settings;
  onSave: (settings: Settings) => void;
}

function Placeholder({ view }: { view: ViewId }) {
  const label = NAV_ITEMS.find((i) => i.action === view)?.label ?? '';
  return (
    <div class="pane view-placeholder">
      <div class="pane-header">
        <h2>{label}</h2>
      </div>
    </div>
  );
}

export function ViewSwitch({ view, inputs }: { view: ViewId; inputs: ViewInputs }) {
  switch (view) {
    case 'songs':
      return <SongsView {...inputs} />;
    case 'playlists':
      return <PlaylistsView {...inputs} />;
    case 'device-info':
      return <DeviceInfoView refreshKey={inputs.refreshKey} storage={inputs.storage} />;
    case 'upload':
      return (
        <UploadView
          onNotice={inputs.onNotice}
          onUploaded={() => {
            inputs.onRefresh();
            void inputs.onRefreshStorage();
          }}
          onPickFiles={inputs.onPickFiles}
          isUploading={inputs.isUploading}
        />
      );
    case 'transmission':
      return <TransmissionView files={inputs.files} uploading={inputs.uploading} notice={inputs.notice} />;
    case 'sync':
      return (
        <SyncView
          onNotice={inputs.onNotice}
          onRefreshStorage={inputs.onRefreshStorage}
          playlistsCache={inputs.playlistsCache}
          onRefreshPlaylists={inputs.onRefreshPlaylists}
          onConfirm={inputs.onConfirm}
          onReport={inputs.onReport}
        />
      );
    case 'settings':
      return <SettingsView settings={inputs.settings} onSave={inputs.onSave} onNotice={inputs.onNotice} />;
    case 'about':
      return <AboutView />;
    default:
      return <Placeholder view={view} />;
  }
}
