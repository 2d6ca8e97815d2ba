import { invoke_command } from '../bridge';
import type { StorageInfo, StoragePair } from '../types';

/** The shell's storage records, which the status bar and the device view both show. */
export interface StorageSource {
  pair: StoragePair;
  /** Reads both units; rejects with the text of a failed read of unit 0. */
  fetch: () => Promise<StoragePair>;
  keep: (pair: StoragePair) => void;
}

/** Both units' records: without an SD card unit 1 cannot be read and is none. */
export async function fetch_storage(): Promise<StoragePair> {
  const internal = await invoke_command('get_storage', { memUnit: 0 });
  let sd: StorageInfo | null;
  try {
    sd = await invoke_command('get_storage', { memUnit: 1 });
  } catch {
    sd = null;
  }
  return { internal, sd };
}
