import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke_command } from '../bridge';
import { load_both_units } from '../lists/load_units';
import type { ItemSource } from '../lists/use_unit_listing';
import type { PlaylistInfo } from '../types';
import { usePoll } from '../hooks/use_poll';

export const PLAYLISTS_MS = 60000;

const fetch_playlists = () => load_both_units((memUnit) => invoke_command('list_playlists', { memUnit }));

export interface Playlists extends ItemSource<PlaylistInfo> {
  /** Loads both units again; a failure keeps the list. */
  refresh: () => Promise<void>;
}

/**
 * The playlists of both units, the one list the playlists view and the pickers read: loaded at connection,
 * every minute while connected and on screen, and on each refresh key.
 */
export function usePlaylists(connected: boolean, refreshKey: number): Playlists {
  const [playlists, setPlaylists] = useState<PlaylistInfo[]>([]);

  const refresh = useCallback(async () => {
    try {
      const got = await fetch_playlists();
      // an unchanged list stays the same list, so the playlists view keeps its page and cursor
      setPlaylists((had) => (JSON.stringify(had) === JSON.stringify(got) ? had : got));
    } catch {
      // the views that asked for a load say why it failed; a poll says nothing
    }
  }, []);

  usePoll(() => void refresh(), PLAYLISTS_MS, connected);

  useEffect(() => {
    if (connected) void refresh();
  }, [refreshKey, connected, refresh]);

  return { items: playlists, fetch: fetch_playlists, keep: setPlaylists, refresh };
}
