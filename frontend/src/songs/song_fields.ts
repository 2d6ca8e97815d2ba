// What the songs list shows and sends for one song.
import { duration_text } from '../format';
import type { ListedSongRef, ListedView, RenameItemInput, SongInfo } from '../types';

export const song_search_text = (s: SongInfo) => `${s.title} ${s.name} ${s.artist} ${s.album}`;
export const song_order_value = (s: SongInfo) => s.title || s.name;

export const time_text = (seconds: number) => (seconds > 0 ? duration_text(seconds) : '—');
export const bit_rate_text = (raw: number) => (raw > 0 ? `${raw >> 7}kbps` : '—');

/**
 * The stored name without its folder ("D:\" or any path) and without its last extension, as the back
 * end cuts it: a batch item's title is compared with the record's, so ".mp3" gives "".
 */
export function bare_file_name(name: string): string {
  const file = name.slice(Math.max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1);
  const dot = file.lastIndexOf('.');
  return dot >= 0 ? file.slice(0, dot) : file;
}

/** What the listing showed of a song or playlist, for a change to send with its number. */
export function listed_view(s: { name: string; title: string; size: number }): ListedView {
  return { name: s.name, title: s.title, size: s.size };
}

/** A file of a batch delete, as the listing showed it. */
export function listed_ref(s: { file_no: number; mem_unit: number; name: string; title: string; size: number }): ListedSongRef {
  return { fileNo: s.file_no, memUnit: s.mem_unit, ...listed_view(s) };
}

/** Whether a change was refused because the number now names another song than the one listed. */
export function song_changed(text: string): boolean {
  return text.startsWith('播放器上的这首歌曲已变更');
}

/** Whether an add was refused because the playlist's number now names another file than the one listed. */
export function playlist_changed(text: string): boolean {
  return text.startsWith('播放器上的这个歌单已变更');
}

/** A song as a rename or repair item; an untitled song goes under its bare file name, as the back end's own lists do. */
export function rename_item(s: SongInfo): RenameItemInput {
  return { fileNo: s.file_no, memUnit: s.mem_unit, title: s.title || bare_file_name(s.name) };
}

/** The song's name for the download notice: its title, else its bare stored name, else "song". */
export function download_name(s: SongInfo): string {
  return s.title || s.name.replace(/^D:\\/, '').replace(/\.mp3$/i, '') || 'song';
}

/** The first five failures of a run, one per line. */
export function failure_list(outcomes: { success: boolean; original: string; error: string }[]): string {
  return outcomes
    .filter((o) => !o.success && o.error)
    .slice(0, 5)
    .map((o) => `${o.original || '(无标题)'}: ${o.error}`)
    .join('\n');
}
