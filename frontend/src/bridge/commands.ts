// The back end's 43 commands: each name with its arguments and its answer.
// A command with no arguments has `args: undefined`; one that answers null
// has `answer: void`.
import type { UploadTextOptions } from '../settings';
import type {
  DeleteOutcome,
  DeviceConnection,
  ListedPlaylist,
  ListedSongRef,
  ListedView,
  PlaybackState,
  PlaylistInfo,
  RenameItemInput,
  RenameOutcome,
  RenamePreview,
  SongDetail,
  SongInfo,
  StorageInfo,
  SyncResult,
  SyncRule,
  UploadOutcome,
  UsbDeviceInfo,
  WebDavStatus,
} from '../types';

type NoArgs = undefined;
type Unit = { memUnit: number };
type SongRef = { fileNo: number; memUnit: number };
/** What the page's listing showed of the song it acts on: with it, a song that changed since is left alone, not shown and not played. */
type Listed = { listed?: ListedView };
type Items = { items: RenameItemInput[] };
type CustomWords = { customWords: string[] };

export interface Commands {
  // connection
  open_device: { args: NoArgs; answer: DeviceConnection };
  open_device_force: { args: { vid: number; pid: number }; answer: DeviceConnection };
  close_device: { args: NoArgs; answer: void };
  is_connected: { args: NoArgs; answer: boolean };
  list_usb_devices: { args: NoArgs; answer: UsbDeviceInfo[] };
  // library
  get_storage: { args: Unit; answer: StorageInfo };
  list_songs: { args: Unit; answer: SongInfo[] };
  list_playlists: { args: Unit; answer: PlaylistInfo[] };
  list_playlist_songs: { args: { playlistFileNo: number; memUnit: number }; answer: SongInfo[] };
  get_song_detail: { args: SongRef & Listed; answer: SongDetail };
  expand_paths: { args: { paths: string[] }; answer: string[] };
  // transfers
  upload_song: { args: { path: string; memUnit: number; textOpts?: UploadTextOptions | null }; answer: number };
  upload_song_batch: { args: { paths: string[]; memUnit: number; textOpts?: UploadTextOptions | null }; answer: UploadOutcome[] };
  download_song: { args: SongRef & { savePath: string }; answer: void };
  // changes to songs and playlists
  // with `songs`, one outcome per song, in order
  delete_song: { args: (SongRef & Listed) | { songs: ListedSongRef[] }; answer: void | DeleteOutcome[] };
  // the title as the player stored it: a longer one is cut to what its record holds
  rename_song: { args: SongRef & { newTitle: string } & Listed; answer: string };
  create_playlist: { args: { name: string; memUnit: number }; answer: number };
  // with `songs`, one outcome per song, in order; `listedPlaylist` as the playlist's listing showed it
  add_song_to_playlist: {
    args: (({ songFileNo: number; songMemUnit: number } & Listed) | { songs: ListedSongRef[] }) & {
      playlistFileNo: number;
      playlistMemUnit: number;
      listedPlaylist?: ListedPlaylist;
    };
    answer: void | DeleteOutcome[];
  };
  repair_playlist_encoding: { args: { playlistFileNo: number; playlistMemUnit: number }; answer: void };
  // title previews, batches and repairs
  preview_slug: { args: Items; answer: RenamePreview[] };
  preview_strip: { args: Items & CustomWords; answer: RenamePreview[] };
  preview_repair_encoding: { args: NoArgs; answer: RenamePreview[] };
  batch_slug_songs: { args: Items; answer: RenameOutcome[] };
  batch_strip_songs: { args: Items & CustomWords; answer: RenameOutcome[] };
  batch_slug_all_songs: { args: NoArgs; answer: RenameOutcome[] };
  batch_strip_all_songs: { args: CustomWords; answer: RenameOutcome[] };
  repair_song_encoding: { args: SongRef & Listed; answer: RenameOutcome };
  repair_selected_encoding: { args: Items; answer: RenameOutcome[] };
  repair_all_songs_encoding: { args: NoArgs; answer: RenameOutcome[] };
  // tray
  update_tray_tooltip: { args: { connected: boolean; transferring: [number, number] | null }; answer: void };
  // audio preview
  play_song: { args: SongRef & Listed; answer: void };
  pause_audio: { args: NoArgs; answer: void };
  resume_audio: { args: NoArgs; answer: void };
  stop_audio: { args: NoArgs; answer: void };
  get_playback_state: { args: NoArgs; answer: PlaybackState };
  // WebDAV share
  start_webdav: { args: NoArgs; answer: string };
  stop_webdav: { args: NoArgs; answer: void };
  get_webdav_status: { args: NoArgs; answer: WebDavStatus };
  mount_webdav: { args: NoArgs; answer: string };
  // folder sync rules
  list_sync_rules: { args: NoArgs; answer: SyncRule[] };
  add_sync_rule: { args: { localPath: string; memUnit: number; playlistFileNo?: number | null }; answer: void };
  delete_sync_rule: { args: { id: string }; answer: void };
  run_sync: { args: { ruleId: string }; answer: SyncResult };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandAnswer<K extends CommandName> = Commands[K]['answer'];

/** The rest parameters of a call: none for a command without arguments. */
export type CommandParams<K extends CommandName> = CommandArgs<K> extends NoArgs ? [] : [args: CommandArgs<K>];
