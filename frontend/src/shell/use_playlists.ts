import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke_command } from '../bridge';
import { load_both_units } from '../lists/load_units';
import type { PlaylistInfo } from '../types';
import { usePageVisible } from './use_page_visible';

export const PLAYLISTS_MS = 60000;

/** The playlists of both units: loaded at connection, every minute while connected and on screen, and on each refresh key. */
export function usePlaylists(connected: boolean, refreshKey: number): [PlaylistInfo[], () => Promise<void>] {
  const [playlists, setPlaylists] = useState<PlaylistInfo[]>([]);
  const visible = usePageVisible();

  const refresh_playlists = useCallback(async () => {
    // the cache is read only by the pickers, which say when it is empty
    setPlaylists(await load_both_units((memUnit) => invoke_command('list_playlists', { memUnit })).catch(() => []));
  }, []);

  useEffect(() => {
    if (!connected || !visible) return;
    void refresh_playlists();
    const timer = setInterval(() => void refresh_playlists(), PLAYLISTS_MS);
    return () => clearInterval(timer);
  }, [connected, visible]);

  useEffect(() => {
    if (connected) void refresh_playlists();
  }, [refreshKey, connected]);

  return [playlists, refresh_playlists];
}
