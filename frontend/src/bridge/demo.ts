// Canned answers so the whole page can be used without a player.
import type { ListedSongRef, PlaylistInfo, SongDetail, SongInfo, StorageInfo } from '../types';
import type { CommandAnswer, CommandArgs, CommandName } from './commands';

// bit_rate is kept in the player's own unit: kilobits per second times 128
const KBPS_192 = 192 * 128;
const KBPS_320 = 320 * 128;

function song(
  file_no: number,
  size: number,
  time: number,
  file: string,
  title: string,
  artist: string,
  album: string,
  bit_rate: number,
  mem_unit: number,
): SongInfo {
  return { file_no, size, time, name: 'D:\\' + file, title, artist, album, bit_rate, mem_unit };
}

export const DEMO_SONGS_INTERNAL: readonly SongInfo[] = Object.freeze([
  song(1, 4232103, 178, 'track001.mp3', '南方的风', '林小舟', '远行', KBPS_192, 0),
  song(2, 4015227, 169, 'track002.mp3', '城南旧事', '林小舟', '远行', KBPS_192, 0),
  song(3, 3550102, 149, 'track003.mp3', '月光下的小镇', '陈默', '晚风集', KBPS_192, 0),
  song(4, 3705424, 156, 'track004.mp3', '走过四季', '陈默', '晚风集', KBPS_192, 0),
  song(5, 3782444, 159, 'track005.mp3', '故乡的云', '许安然', '归途', KBPS_192, 0),
  song(6, 3848126, 162, 'track006.mp3', '青石板路', '许安然', '归途', KBPS_192, 0),
  song(7, 4660163, 196, 'track007.mp3', '夏夜星河', '周遥', '星河', KBPS_192, 0),
  song(8, 3737089, 157, 'track008.mp3', '老街的灯', '周遥', '星河', KBPS_192, 0),
  song(9, 5097934, 214, 'track009.mp3', '山间小路', '林小舟', '远行', KBPS_192, 0),
  song(10, 4208326, 177, 'track010.mp3', '雨后彩虹', '何晴', '彩虹之后', KBPS_192, 0),
  song(11, 3673917, 154, 'track011.mp3', '时光信笺', '何晴', '彩虹之后', KBPS_192, 0),
  song(12, 3826659, 161, 'track012.mp3', '海边的歌', '陈默', '晚风集', KBPS_192, 0),
  song(13, 4880108, 205, 'track013.mp3', '麦田守望', '赵北辰', '麦田', KBPS_192, 0),
  song(14, 4828322, 203, 'track014.mp3', '秋天的信', '赵北辰', '麦田', KBPS_192, 0),
  song(15, 3754776, 158, 'track015.mp3', '微光', '周遥', '星河', KBPS_192, 0),
  song(16, 4281156, 180, 'track016.mp3', '远方的你', '许安然', '归途', KBPS_192, 0),
  song(17, 3835002, 161, 'track017.mp3', '一路向西', '赵北辰', '麦田', KBPS_192, 0),
  song(18, 5120980, 215, 'track018.mp3', '梧桐树下', '何晴', '彩虹之后', KBPS_192, 0),
  song(19, 3745548, 157, 'track019.mp3', '落日余晖', '林小舟', '远行', KBPS_192, 0),
  song(20, 3920057, 165, 'track020.mp3', '温柔的夜', '陈默', '晚风集', KBPS_192, 0),
]);

export const DEMO_SONGS_SD: readonly SongInfo[] = Object.freeze([
  song(1, 3735740, 157, 'track101.mp3', 'Highway Lights', 'The Night Drivers', 'Open Road', KBPS_320, 1),
  song(2, 4185690, 176, 'track102.mp3', 'Broken Compass', 'The Night Drivers', 'Open Road', KBPS_320, 1),
  song(3, 3560456, 149, 'track103.mp3', 'Velvet Echo', 'Neon Harbor', 'Electric Tide', KBPS_320, 1),
  song(4, 5182082, 218, 'track104.mp3', 'Run the Wire', 'Neon Harbor', 'Electric Tide', KBPS_320, 1),
  song(5, 4856038, 204, 'track105.mp3', 'Golden Hour', 'Lila Hart', 'Daydream', KBPS_320, 1),
  song(6, 4530209, 190, 'track106.mp3', 'Paper Planes Home', 'Lila Hart', 'Daydream', KBPS_320, 1),
  song(7, 4981423, 209, 'track107.mp3', 'Thunder in June', 'Iron Meadow', 'Wildfire', KBPS_320, 1),
  song(8, 5230145, 219, 'track108.mp3', 'Falling Slow', 'Lila Hart', 'Daydream', KBPS_192, 1),
  song(9, 4670507, 196, 'track109.mp3', 'Midnight Radio', 'The Night Drivers', 'Open Road', KBPS_192, 1),
  song(10, 4474835, 188, 'track110.mp3', 'Stone and Steel', 'Iron Meadow', 'Wildfire', KBPS_192, 1),
]);

export const DEMO_PLAYLISTS_INTERNAL: readonly PlaylistInfo[] = Object.freeze([
  { file_no: 1, size: 42321030, name: 'D:\\list001.pls', title: '华语经典', mem_unit: 0 },
  { file_no: 2, size: 38560440, name: 'D:\\list002.pls', title: '民谣合集', mem_unit: 0 },
]);

export const DEMO_PLAYLISTS_SD: readonly PlaylistInfo[] = Object.freeze([
  { file_no: 1, size: 45602340, name: 'D:\\list101.pls', title: '欧美摇滚', mem_unit: 1 },
]);

export const DEMO_STORAGE_INTERNAL: Readonly<StorageInfo> = Object.freeze({
  mem_unit: 0,
  present: true,
  size: 67108864,
  used: 42321032,
  free: 24787832,
  size_formatted: '64.0 MB',
});

export const DEMO_STORAGE_SD: Readonly<StorageInfo> = Object.freeze({
  mem_unit: 1,
  present: true,
  size: 536870912,
  used: 42805678,
  free: 494065234,
  size_formatted: '512.0 MB',
});

let demo = false;

export function set_demo_mode(on: boolean): void {
  demo = on;
}

export function is_demo_mode(): boolean {
  return demo;
}

type Args = Record<string, unknown> | undefined;

function mem_unit_of(args: Args): number {
  const v = args?.memUnit;
  return v === undefined || v === null ? 0 : Number(v);
}

function file_no_of(args: Args): number {
  const v = args?.fileNo;
  return v === undefined || v === null ? 1 : Number(v);
}

function songs_of(memUnit: number): readonly SongInfo[] {
  return memUnit === 0 ? DEMO_SONGS_INTERNAL : DEMO_SONGS_SD;
}

export function demo_playlist_songs(memUnit: number): SongInfo[] {
  return memUnit === 0 ? DEMO_SONGS_INTERNAL.slice(0, 5) : DEMO_SONGS_SD.slice(0, 3);
}

function demo_detail(args: Args): SongDetail {
  const table = songs_of(mem_unit_of(args));
  const fileNo = file_no_of(args);
  const rec = table.find((s) => s.file_no === fileNo) ?? table[0];
  return {
    basic: rec,
    technical: { duration: rec.time, sample_rate: 44100, bit_rate: rec.bit_rate >> 7, layer: 3, channels: 2 },
    id3: {
      title: rec.title,
      artist: rec.artist,
      album: rec.album,
      year: '',
      genre: '',
      track: String(rec.file_no),
      composer: '',
    },
    cover_art: null,
    mod_date: 0,
  };
}

// Changes "succeed" and change nothing; the demo has no answer to give for a new file's number,
// a connection or the share's address, so those answer nothing.
const nothing = () => undefined;
const no_items = () => [];
// a batch over listed songs is told each one went through, as every change "succeeds"
const each_song_done = (args: object) =>
  'songs' in args
    ? (args.songs as ListedSongRef[]).map((s) => ({ file_no: s.fileNo, mem_unit: s.memUnit, success: true, error: '', result: 'changed' as const }))
    : undefined;

// Every command of the command table, each answering what the table says it answers (or nothing).
const DEMO_ANSWERS: { [K in CommandName]: (args: CommandArgs<K>) => CommandAnswer<K> | undefined } = {
  open_device: nothing,
  open_device_force: nothing,
  close_device: nothing,
  is_connected: () => true,
  list_usb_devices: no_items,
  get_storage: (args) => (mem_unit_of(args) === 0 ? DEMO_STORAGE_INTERNAL : DEMO_STORAGE_SD),
  list_songs: (args) => [...songs_of(mem_unit_of(args))],
  list_playlists: (args) => [...(mem_unit_of(args) === 0 ? DEMO_PLAYLISTS_INTERNAL : DEMO_PLAYLISTS_SD)],
  list_playlist_songs: (args) => demo_playlist_songs(mem_unit_of(args)),
  get_song_detail: (args) => demo_detail(args),
  expand_paths: no_items,
  upload_song: nothing,
  upload_song_batch: no_items,
  download_song: nothing,
  delete_song: each_song_done,
  rename_song: (args) => args.newTitle,
  create_playlist: nothing,
  add_song_to_playlist: each_song_done,
  repair_playlist_encoding: nothing,
  preview_slug: no_items,
  preview_strip: no_items,
  preview_repair_encoding: no_items,
  batch_slug_songs: no_items,
  batch_strip_songs: no_items,
  batch_slug_all_songs: no_items,
  batch_strip_all_songs: no_items,
  repair_song_encoding: nothing,
  repair_selected_encoding: no_items,
  repair_all_songs_encoding: no_items,
  update_tray_tooltip: nothing,
  play_song: nothing,
  pause_audio: nothing,
  resume_audio: nothing,
  stop_audio: nothing,
  get_playback_state: () => ({ is_playing: false, position: 0, duration: 0, is_loading: false }),
  start_webdav: nothing,
  stop_webdav: nothing,
  get_webdav_status: () => ({ type: 'stopped' }),
  mount_webdav: nothing,
  list_sync_rules: no_items,
  add_sync_rule: nothing,
  delete_sync_rule: nothing,
  run_sync: () => ({ added: [], deleted: [], skipped: [], errors: [], not_tried: [], unknown: [] }),
};

function answer(name: string, args: Args): unknown {
  if (!Object.prototype.hasOwnProperty.call(DEMO_ANSWERS, name)) return undefined;
  const entry = DEMO_ANSWERS[name as CommandName] as (args: Args) => unknown;
  return entry(args);
}

/** Answers a command from the canned data on a later turn of the event loop; never rejects. */
export function demo_respond(name: string, args?: Record<string, unknown>): Promise<unknown> {
  const value = answer(name, args);
  // callers get their own copy, so nothing they do reaches the tables
  const copy = value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  return new Promise((resolve) => setTimeout(() => resolve(copy), 0));
}
