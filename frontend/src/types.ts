// Records as the back end answers them.

export interface SongInfo {
  file_no: number;
  size: number;
  time: number;
  name: string;
  title: string;
  artist: string;
  album: string;
  bit_rate: number;
  mem_unit: number;
}

export interface PlaylistInfo {
  file_no: number;
  size: number;
  time?: number;
  name: string;
  title: string;
  artist?: string;
  album?: string;
  bit_rate?: number;
  mem_unit: number;
}

export interface StorageInfo {
  mem_unit: number;
  present: boolean;
  size: number;
  used: number;
  free: number;
  size_formatted: string;
}

export interface UsbDeviceInfo {
  vid: string;
  pid: string;
  vid_num: number;
  pid_num: number;
  name: string;
  manufacturer: string;
  is_diamond: boolean;
}

export interface DeviceConnection {
  connected: boolean;
  model: string;
}

export interface SongTechnical {
  duration: number;
  sample_rate: number;
  bit_rate: number;
  layer: number;
  channels: number;
}

export interface SongId3 {
  title: string;
  artist: string;
  album: string;
  year: string;
  genre: string;
  track: string;
  composer: string;
}

export interface SongDetail {
  basic: SongInfo;
  technical: SongTechnical | null;
  id3: SongId3;
  cover_art: number[] | null;
  mod_date: number;
}

export interface PlaybackState {
  is_playing: boolean;
  position: number;
  duration: number;
  is_loading: boolean;
}

export type WebDavStatus = { type: 'stopped' } | { type: 'running'; addr: string } | { type: 'error'; message: string };

export interface SyncResult {
  added: string[];
  deleted: string[];
  skipped: string[];
  errors: string[];
  /** files and songs whose turn never came: the player left, or the application began to quit */
  not_tried: string[];
  /** those whose request was on the wire when the player left */
  unknown: string[];
}

export interface TransferProgress {
  transferred: number;
  total: number;
}

export interface StoragePair {
  internal: StorageInfo | null;
  sd: StorageInfo | null;
}

export interface ConfirmRequest {
  title: string;
  message: string;
  danger?: boolean;
  onConfirm: () => void | Promise<void>;
}

export interface TransferEntry {
  name: string;
  transferred: number;
  total: number;
  /** pending and uploading until the file's turn is over, then the file's result */
  status: 'pending' | 'uploading' | 'done' | 'failed' | 'not_tried' | 'unknown';
  error?: string;
}

/** What a listing showed of a song, sent back with a change so that only that song is changed. */
export interface ListedView {
  name: string;
  title: string;
  size: number;
}

/** A song of a batch delete, as its listing showed it. */
export interface ListedSongRef extends ListedView {
  fileNo: number;
  memUnit: number;
}

/** What a listing showed of a playlist: an add to it is refused once its number holds another. */
export interface ListedPlaylist {
  name: string;
}

/**
 * What one item of a batch did to the player: changed it, needed no change, failed, was not tried
 * (the player had gone), or is unknown (its request was on the wire when the player went).
 */
export type ItemResult = 'changed' | 'unchanged' | 'failed' | 'not_tried' | 'unknown';

/** A song's outcome in a batch delete, or in a batch add to a playlist. */
export interface DeleteOutcome {
  file_no: number;
  mem_unit: number;
  success: boolean;
  error: string;
  result: ItemResult;
}

export interface DeleteProgress {
  current: number;
  total: number;
}

/** How far a batch add to a playlist is: `current` of its `total` songs dealt with. */
export type PlaylistAddProgress = DeleteProgress;

export interface RenameItemInput {
  fileNo: number;
  memUnit: number;
  title: string;
}

export interface RenamePreview {
  file_no: number;
  mem_unit: number;
  original: string;
  new_title: string;
  changed: boolean;
}

export interface RenameOutcome {
  file_no: number;
  mem_unit: number;
  success: boolean;
  original: string;
  new_title: string;
  error: string;
  result: ItemResult;
}

export interface RenameProgress {
  current: number;
  total: number;
  current_title: string;
  phase: string;
}

export interface UploadOutcome {
  path: string;
  success: boolean;
  file_no: number;
  error: string;
  result: ItemResult;
}

export interface SyncRule {
  id: string;
  local_path: string;
  mem_unit: number;
  playlist_file_no: number | null;
  last_sync_at: number | null;
}
