import { describe, expect, test } from 'vitest';
import { display_title, duration_text, item_key, playlist_display_name, size_text, size_text_compact } from '../../src/format';

describe('byte counts', () => {
  test.each([
    [0, '0 B', '0B'],
    [512, '512 B', '512B'],
    [1023, '1023 B', '1023B'],
    [1024, '1.0 KB', '1.0KB'],
    [1536, '1.5 KB', '1.5KB'],
    [1048575, '1024.0 KB', '1024.0KB'],
    [1048576, '1.0 MB', '1.0MB'],
    [12897485, '12.3 MB', '12.3MB'],
    [5 * 1024 ** 3, '5120.0 MB', '5120.0MB'],
  ])('%d bytes', (bytes, spaced, compact) => {
    expect(size_text(bytes)).toBe(spaced);
    expect(size_text_compact(bytes)).toBe(compact);
  });
});

describe('durations', () => {
  test.each([
    [0, '0:00'],
    [5, '0:05'],
    [59, '0:59'],
    [60, '1:00'],
    [187, '3:07'],
    [3600, '60:00'],
    [4500, '75:00'],
    [12.7, '0:12'],
    [119.999, '1:59'],
  ])('%s seconds', (s, text) => {
    expect(duration_text(s)).toBe(text);
  });
});

describe('shown names', () => {
  test.each([
    [{ title: '晴天', name: 'D:\\a.mp3' }, 'x', '晴天'],
    [{ title: '', name: 'D:\\Song One.MP3' }, 'x', 'Song One'],
    [{ title: '', name: 'D:\\music\\b.mp3' }, 'x', 'music\\b'],
    [{ title: '', name: 'D:\\.mp3' }, '(无标题)', '(无标题)'],
    [{ title: '', name: '' }, '(无标题)', '(无标题)'],
    [{ title: '', name: 'c.mp3.bak' }, 'x', 'c.mp3.bak'],
  ])('song %o', (song, fallback, shown) => {
    expect(display_title(song, fallback)).toBe(shown);
  });

  test.each([
    [{ title: '华语经典', name: 'D:\\list001.pls' }, '华语经典'],
    [{ title: '', name: 'D:\\list001.PLS' }, 'list001'],
    [{ title: '', name: 'D:\\.pls' }, '(未命名)'],
    [{ title: '', name: '' }, '(未命名)'],
  ])('playlist %o', (pl, shown) => {
    expect(playlist_display_name(pl)).toBe(shown);
  });

  test('item keys name the unit and the file number', () => {
    expect(item_key({ mem_unit: 1, file_no: 7 })).toBe('1:7');
  });
});
