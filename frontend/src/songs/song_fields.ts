// What the songs list shows and sends for one song.
import { duration_text } from '../format';
import type { RenameItemInput, SongInfo } from '../types';

export const song_search_text = (s: SongInfo) => `${s.title} ${s.name} ${s.artist} ${s.album}`;
export const song_order_value = (s: SongInfo) => s.title || s.name;

export const time_text = (seconds: number) => (seconds > 0 ? duration_text(seconds) : '—');
export const bit_rate_text = (raw: number) => (raw > 0 ? `${raw >> 7}kbps` : '—');

/** The stored name without its folder ("D:\" or any path) and without its last extension. */
export function bare_file_name(name: string): string {
  const file = name.slice(Math.max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1);
  const dot = file.lastIndexOf('.');
  return dot > 0 ? file.slice(0, dot) : file;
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
