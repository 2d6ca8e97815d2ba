import { useState } from 'preact/hooks';
import type { TransferEntry } from '../types';

/** Files are still being sent: a run is under way and not every entry has finished. */
export function is_transferring(uploading: boolean, entries: TransferEntry[]): boolean {
  return uploading && entries.length > 0 && !entries.every((e) => e.status === 'done' || e.status === 'failed');
}

export interface UploadRun {
  uploading: boolean;
  entries: TransferEntry[];
  transferring: boolean;
}

/** The upload run: the one place its state lives; the views and the title bar read it from here. */
export function useUploadRun(): UploadRun {
  const [uploading] = useState(false);
  const [entries] = useState<TransferEntry[]>([]);
  return { uploading, entries, transferring: is_transferring(uploading, entries) };
}
