import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke_command } from '../bridge';
import type { PlaylistInfo } from '../types';

export const PLAYLISTS_MS = 60000;

/** The playlists of both units: loaded at connection, every minute while connected, and on each refresh key. */
export function usePlaylists(connected: boolean, refreshKey: number): [PlaylistInfo[], () => Promise<void>] {
  const [playlists, setPlaylists] = useState<PlaylistInfo[]>([]);

  const refresh_playlists = useCallback(async () => {
    const cache: PlaylistInfo[] = [];
    for (const memUnit of [0, 1]) {
      try {
        const list = await invoke_command('list_playlists', { memUnit });
        if (Array.isArray(list)) for (const p of list) cache.push({ ...p, mem_unit: memUnit });
      } catch {
        // that unit is left out of the cache
      }
    }
    setPlaylists(cache);
  }, []);

  useEffect(() => {
    if (!connected) return;
    void refresh_playlists();
    const timer = setInterval(() => void refresh_playlists(), PLAYLISTS_MS);
    return () => clearInterval(timer);
  }, [connected]);

  useEffect(() => {
    if (connected) void refresh_playlists();
  }, [refreshKey, connected]);

  return [playlists, refresh_playlists];
}
