import { useCallback, useEffect, useState } from 'preact/hooks';
import { usePoll } from '../hooks/use_poll';
import { error_text, invoke_command, set_demo_mode } from '../bridge';
import { fetch_storage, with_room_freed, type FreedFile, type StorageSource } from '../storage/storage_source';
import type { StoragePair } from '../types';
import type { Navigate } from './hash_route';

export const WATCHDOG_MS = 30000;

const noop = () => undefined;
const NO_STORAGE: StoragePair = { internal: null, sd: null };

export interface Connection {
  connected: boolean;
  connecting: boolean;
  modelId: string;
  storage: StorageSource;
  /** Reads the records again; when they cannot be read, the room of `freed` shows as free. */
  refresh_storage: (freed?: readonly FreedFile[]) => Promise<void>;
  /** The connect scene's own attempt through open_device. */
  connect_device: () => Promise<void>;
  /** A device the scene or the forced-device dialog has already opened. */
  connected_opened: (model: string) => void;
  enter_demo: () => void;
  disconnect_device: () => void;
}

/** The connection to the player: the paths into it, the watchdog, the way out, and the storage records. */
export function useConnection(navigate: Navigate, setNotice: (text: string | null) => void): Connection {
  const [connected, setConnected] = useState(false);
  const [connecting, setConnecting] = useState(false);
  const [modelId, setModelId] = useState('s-series');
  const [storage, setStorage] = useState<StoragePair>(NO_STORAGE);

  // a failed read keeps the figures as they were, without a word, but for the room of files known
  // to be deleted
  const refresh_storage = useCallback(async (freed: readonly FreedFile[] = []) => {
    try {
      setStorage(await fetch_storage());
    } catch {
      // the device view says why when it is the one that asked
      if (freed.length > 0) setStorage((pair) => with_room_freed(pair, freed));
    }
  }, []);

  // the watchdog keeps its beat off screen: a player unplugged meanwhile must end the connection
  const [watching, setWatching] = useState(false);
  const stop_watchdog = () => setWatching(false);
  const start_watchdog = () => setWatching(true);
  usePoll(
    async () => {
      let alive: boolean;
      try {
        alive = (await invoke_command('is_connected')) === true;
      } catch {
        alive = false;
      }
      if (!alive) {
        setConnected(false);
        stop_watchdog();
        setNotice('设备已断开');
        return;
      }
      invoke_command('get_storage', { memUnit: 0 }).catch(noop);
    },
    WATCHDOG_MS,
    watching,
    { first: 'after one period', offScreen: 'keep' },
  );

  // start-up check: a player may already be open in the back end
  useEffect(() => {
    invoke_command('is_connected')
      .then((open) => {
        if (open === true) {
          setConnected(true);
          setModelId('s-series');
        }
      })
      .catch(noop);
  }, []);

  // what the connect scene said ("设备已断开", a failed attempt) is over once a player is connected
  const become_connected = (model: string) => {
    setConnected(true);
    setModelId(model);
    setNotice(null);
  };

  const connect_device = async () => {
    setConnecting(true);
    setNotice(null);
    try {
      await invoke_command('open_device');
      become_connected('s-series');
      navigate('songs');
      start_watchdog();
      await refresh_storage();
    } catch (e) {
      setNotice('连接失败：' + error_text(e));
    }
    setConnecting(false);
  };

  const connected_opened = (model: string) => {
    become_connected(model);
    navigate('songs');
    start_watchdog();
    void refresh_storage();
  };

  const enter_demo = () => {
    set_demo_mode(true);
    become_connected('s-series');
    navigate('songs');
    void refresh_storage();
  };

  const disconnect_device = () => {
    navigate(null);
    setConnected(false);
    stop_watchdog();
    setStorage(NO_STORAGE);
    invoke_command('close_device').catch(noop);
    // Back at the connect scene the real back end answers again: a plugged-in player is found.
    set_demo_mode(false);
  };

  return {
    connected,
    connecting,
    modelId,
    storage: { pair: storage, fetch: fetch_storage, keep: setStorage },
    refresh_storage,
    connect_device,
    connected_opened,
    enter_demo,
    disconnect_device,
  };
}
