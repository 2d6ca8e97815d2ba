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

/** A file whose room a delete gave back. */
export interface FreedFile {
  mem_unit: number;
  size: number;
}

/** The records with the room of files known to be deleted free again, for when the units cannot be read. */
export function with_room_freed(pair: StoragePair, freed: readonly FreedFile[]): StoragePair {
  const take = (record: StorageInfo | null, memUnit: number) => {
    const bytes = freed.filter((f) => f.mem_unit === memUnit).reduce((sum, f) => sum + f.size, 0);
    if (!record || bytes === 0) return record;
    const room = Math.min(bytes, record.used);
    return { ...record, used: record.used - room, free: record.free + room };
  };
  return { internal: take(pair.internal, 0), sd: take(pair.sd, 1) };
}
