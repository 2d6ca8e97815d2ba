// Byte counts and durations as every view shows them.

const KB = 1024;
const MB = 1024 * 1024;

function size_parts(bytes: number): [string, string] {
  if (bytes < KB) return [String(bytes), 'B'];
  if (bytes < MB) return [(bytes / KB).toFixed(1), 'KB'];
  return [(bytes / MB).toFixed(1), 'MB'];
}

/** "512 B", "1.5 KB", "12.3 MB"; there is no unit above MB. */
export function size_text(bytes: number): string {
  const [n, unit] = size_parts(bytes);
  return `${n} ${unit}`;
}

/** As size_text without the space: "512B", "1.5KB", "12.3MB". */
export function size_text_compact(bytes: number): string {
  const [n, unit] = size_parts(bytes);
  return n + unit;
}

/** Minutes without padding and two-digit seconds, fractions dropped: "0:05", "75:00". */
export function duration_text(seconds: number): string {
  const whole = Math.floor(seconds);
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

const LEADING_DRIVE = /^D:\\/;

function strip_name(name: string, ext: RegExp): string {
  return name.replace(LEADING_DRIVE, '').replace(ext, '');
}

/** A song's shown title: its title, else its device name without "D:\" and ".mp3", else the fallback. */
export function display_title(song: { title?: string; name?: string }, fallback = ''): string {
  if (song.title) return song.title;
  const bare = strip_name(song.name ?? '', /\.mp3$/i);
  return bare || fallback;
}

/** A playlist's shown name: its title, else its device name without "D:\" and ".pls", else "(未命名)". */
export function playlist_display_name(pl: { title?: string; name?: string }): string {
  if (pl.title) return pl.title;
  const bare = strip_name(pl.name ?? '', /\.pls$/i);
  return bare || '(未命名)';
}

/** The key of a song or playlist in lists and selections. */
export function item_key(item: { mem_unit: number; file_no: number }): string {
  return `${item.mem_unit}:${item.file_no}`;
}
