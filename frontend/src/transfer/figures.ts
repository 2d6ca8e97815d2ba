// What the transmission view derives from the transfer list on every redraw.
import type { TransferEntry } from '../types';

export interface TransferFigures {
  done: number;
  failed: number;
  count: number;
  current: TransferEntry | null;
  totalBytes: number;
  sentBytes: number;
  overallPercent: number;
  currentPercent: number;
  finished: boolean;
  active: boolean;
}

/** transferred ÷ total as a percentage, at most 100; 0 while the total is unknown. */
export function row_percent(entry: TransferEntry): number {
  return entry.total > 0 ? Math.min(100, (entry.transferred / entry.total) * 100) : 0;
}

export function transfer_figures(entries: TransferEntry[], uploading: boolean): TransferFigures {
  const done = entries.filter((e) => e.status === 'done').length;
  const failed = entries.filter((e) => e.status === 'failed').length;
  const count = entries.length;
  const current = entries.find((e) => e.status === 'uploading') ?? null;
  const totalBytes = entries.reduce((sum, e) => sum + (e.total || 0), 0);
  const sentBytes = entries.reduce((sum, e) => sum + (e.transferred || 0), 0);
  const overallPercent = totalBytes > 0 ? Math.min(100, (sentBytes / totalBytes) * 100) : 0;
  const currentPercent = current && current.total > 0 ? (current.transferred / current.total) * 100 : 0;
  const finished = count > 0 && done + failed === count;
  return {
    done,
    failed,
    count,
    current,
    totalBytes,
    sentBytes,
    overallPercent,
    currentPercent,
    finished,
    active: uploading && !finished,
  };
}
