import { describe, expect, test, vi } from 'vitest';
import {
  DEMO_PLAYLISTS_INTERNAL,
  DEMO_PLAYLISTS_SD,
  DEMO_SONGS_INTERNAL,
  DEMO_SONGS_SD,
  DEMO_STORAGE_INTERNAL,
  DEMO_STORAGE_SD,
  demo_respond,
} from '../../src/bridge/demo';
import type { SongDetail, SongInfo, StorageInfo } from '../../src/types';

describe('demo tables', () => {
  test.each([
    ['internal', DEMO_SONGS_INTERNAL, 20, 0, 0, [149, 215], [3550102, 5120980]],
    ['SD', DEMO_SONGS_SD, 10, 1, 100, [149, 219], [3560456, 5230145]],
  ] as const)('%s songs', (_, songs, count, unit, base, times, sizes) => {
    expect(songs).toHaveLength(count);
    songs.forEach((s, i) => {
      expect(s.file_no).toBe(i + 1);
      expect(s.name).toBe(`D:\\track${String(base + i + 1).padStart(3, '0')}.mp3`);
      expect(s.mem_unit).toBe(unit);
      expect(s.title && s.artist && s.album).toBeTruthy();
      // about 190 kbit/s over the song's time
      expect(Math.abs(s.size / s.time - 190000 / 8)).toBeLessThan(300);
    });
    expect([Math.min(...songs.map((s) => s.time)), Math.max(...songs.map((s) => s.time))]).toEqual(times);
    expect([Math.min(...songs.map((s) => s.size)), Math.max(...songs.map((s) => s.size))]).toEqual(sizes);
    expect(new Set(songs.map((s) => s.artist)).size).toBeLessThan(songs.length);
  });

  test('bit rates in the player unit: 192 kbps inside, 320 then 192 on the card', () => {
    expect(DEMO_SONGS_INTERNAL.every((s) => s.bit_rate >> 7 === 192)).toBe(true);
    expect(DEMO_SONGS_SD.map((s) => s.bit_rate >> 7)).toEqual([320, 320, 320, 320, 320, 320, 320, 192, 192, 192]);
    expect(DEMO_SONGS_INTERNAL[0]).toMatchObject({ size: 4232103, time: 178 });
  });

  test('storage figures add up', () => {
    for (const s of [DEMO_STORAGE_INTERNAL, DEMO_STORAGE_SD]) expect(s.used + s.free).toBe(s.size);
    expect([DEMO_STORAGE_INTERNAL.size_formatted, DEMO_STORAGE_SD.size_formatted]).toEqual(['64.0 MB', '512.0 MB']);
    expect([...DEMO_PLAYLISTS_INTERNAL, ...DEMO_PLAYLISTS_SD].map((p) => `${p.mem_unit}:${p.file_no}:${p.title}:${p.size}`)).toEqual([
      '0:1:华语经典:42321030',
      '0:2:民谣合集:38560440',
      '1:1:欧美摇滚:45602340',
    ]);
  });
});

describe('demo answers', () => {
  const units = async (cmd: string, args?: Record<string, unknown>) => ((await demo_respond(cmd, args)) as { mem_unit: number }[]).map((r) => r.mem_unit);

  test.each([
    [undefined, 20, 0],
    [{ memUnit: 0 }, 20, 0],
    [{ memUnit: null }, 20, 0],
    [{ memUnit: 1 }, 10, 1],
    [{ memUnit: 7 }, 10, 1],
  ])('list_songs %o', async (args, count, unit) => {
    const list = await units('list_songs', args);
    expect(list).toHaveLength(count);
    expect(new Set(list)).toEqual(new Set([unit]));
  });

  test('playlists and their songs', async () => {
    expect(await units('list_playlists', { memUnit: 0 })).toEqual([0, 0]);
    expect(await units('list_playlists', { memUnit: 3 })).toEqual([1]);
    const a = (await demo_respond('list_playlist_songs', { playlistFileNo: 1, memUnit: 0 })) as SongInfo[];
    const b = (await demo_respond('list_playlist_songs', { playlistFileNo: 2, memUnit: 0 })) as SongInfo[];
    const c = (await demo_respond('list_playlist_songs', { playlistFileNo: 1, memUnit: 1 })) as SongInfo[];
    expect(a).toEqual(DEMO_SONGS_INTERNAL.slice(0, 5));
    expect(b).toEqual(a);
    expect(c).toEqual(DEMO_SONGS_SD.slice(0, 3));
  });

  test('song detail: the asked song, or the first of the unit', async () => {
    const d = (await demo_respond('get_song_detail', { fileNo: 8, memUnit: 1 })) as SongDetail;
    expect(d.basic).toEqual(DEMO_SONGS_SD[7]);
    expect(d.technical).toEqual({ duration: DEMO_SONGS_SD[7].time, sample_rate: 44100, bit_rate: 192, layer: 3, channels: 2 });
    expect(Object.keys(d.id3)).toEqual(['title', 'artist', 'album', 'year', 'genre', 'track', 'composer']);
    expect(d.id3).toMatchObject({ track: '8', year: '', genre: '', composer: '', title: DEMO_SONGS_SD[7].title });
    expect([d.cover_art, d.mod_date]).toEqual([null, 0]);

    const missing = (await demo_respond('get_song_detail', { fileNo: 99, memUnit: 0 })) as SongDetail;
    expect(missing.basic).toEqual(DEMO_SONGS_INTERNAL[0]);
    expect(missing.id3.track).toBe('1');
    const absent = (await demo_respond('get_song_detail', {})) as SongDetail;
    expect(absent.basic.file_no).toBe(1);
    expect(absent.technical?.bit_rate).toBe(192);
    expect(((await demo_respond('get_song_detail', { fileNo: 2, memUnit: 1 })) as SongDetail).technical?.bit_rate).toBe(320);
  });

  test.each([
    ['get_storage', { memUnit: 0 }, DEMO_STORAGE_INTERNAL],
    ['get_storage', { memUnit: 2 }, DEMO_STORAGE_SD],
    ['is_connected', undefined, true],
    ['get_webdav_status', undefined, { type: 'stopped' }],
    ['get_playback_state', undefined, { is_playing: false, position: 0, duration: 0, is_loading: false }],
    ['run_sync', { ruleId: 'x' }, { added: [], deleted: [], skipped: [], errors: [], not_tried: [], unknown: [] }],
    ['list_usb_devices', undefined, []],
    ['expand_paths', { paths: ['/music'] }, []],
    ['list_sync_rules', undefined, []],
    ['preview_slug', { items: [] }, []],
    ['preview_strip', { items: [], customWords: [] }, []],
    ['preview_repair_encoding', undefined, []],
    ['batch_slug_songs', { items: [] }, []],
    ['batch_strip_songs', { items: [] }, []],
    ['batch_slug_all_songs', undefined, []],
    ['batch_strip_all_songs', { customWords: [] }, []],
    ['repair_all_songs_encoding', undefined, []],
    ['repair_selected_encoding', { items: [] }, []],
    ['upload_song_batch', { paths: ['/a.mp3'], memUnit: 0 }, []],
    ['open_device', undefined, undefined],
    ['delete_song', { fileNo: 1, memUnit: 0 }, undefined],
    ['create_playlist', { name: 'x', memUnit: 0 }, undefined],
    ['start_webdav', undefined, undefined],
    ['no_such_command', undefined, undefined],
  ])('%s %o', async (cmd, args, expected) => {
    expect(await demo_respond(cmd, args as Record<string, unknown> | undefined)).toEqual(expected);
  });

  test('changes change nothing: a deleted song is still listed, a created playlist is not', async () => {
    await demo_respond('delete_song', { fileNo: 3, memUnit: 0 });
    await demo_respond('rename_song', { fileNo: 1, memUnit: 0, newTitle: 'x' });
    await demo_respond('create_playlist', { name: 'new', memUnit: 0 });
    const songs = (await demo_respond('list_songs', { memUnit: 0 })) as SongInfo[];
    expect(songs).toEqual(DEMO_SONGS_INTERNAL);
    expect(await demo_respond('list_playlists', { memUnit: 0 })).toEqual(DEMO_PLAYLISTS_INTERNAL);
  });

  test('callers get copies the tables do not share', async () => {
    const list = (await demo_respond('list_songs', { memUnit: 0 })) as SongInfo[];
    list[0].title = 'changed';
    const storage = (await demo_respond('get_storage', { memUnit: 0 })) as StorageInfo;
    storage.free = 0;
    expect(DEMO_SONGS_INTERNAL[0].title).not.toBe('changed');
    expect(((await demo_respond('get_storage', { memUnit: 0 })) as StorageInfo).free).toBe(24787832);
  });

  test('answers come on a later turn of the event loop, with no added wait', async () => {
    vi.useFakeTimers();
    try {
      let done = false;
      void demo_respond('is_connected').then(() => (done = true));
      await Promise.resolve();
      await Promise.resolve();
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(0);
      expect(done).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
