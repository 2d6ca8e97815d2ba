// What the transmission view derives from the transfer list on every redraw.
import type { TransferEntry } from '../types';

export interface TransferFigures {
  done: number;
  failed: number;
  notTried: number;
  unknown: number;
  count: number;
  current: TransferEntry | null;
  /** the sizes known: of the files started */
  totalBytes: number;
  sentBytes: number;
  /** the bytes of the whole run, the files still to send counted as the mean size known */
  expectedBytes: number;
  /** some file still to send has no size yet, so expectedBytes is an estimate */
  bytesEstimated: boolean;
  overallPercent: number;
  currentPercent: number;
  finished: boolean;
  /** The player went before every file had its turn, or during one: the run did not finish. */
  cutShort: boolean;
  active: boolean;
}

/** The highest overall figure while a file remains: one decimal is shown, and 99.95 would read 100.0. */
const UNFINISHED_MAX_PERCENT = 99.9;

/** transferred ÷ total as a percentage, at most 100; 0 while the total is unknown. */
export function row_percent(entry: TransferEntry): number {
  return entry.total > 0 ? Math.min(100, (entry.transferred / entry.total) * 100) : 0;
}

export function transfer_figures(entries: TransferEntry[], uploading: boolean): TransferFigures {
  const done = entries.filter((e) => e.status === 'done').length;
  const failed = entries.filter((e) => e.status === 'failed').length;
  const notTried = entries.filter((e) => e.status === 'not_tried').length;
  const unknown = entries.filter((e) => e.status === 'unknown').length;
  const count = entries.length;
  const current = entries.find((e) => e.status === 'uploading') ?? null;
  const totalBytes = entries.reduce((sum, e) => sum + (e.total || 0), 0);
  const sentBytes = entries.reduce((sum, e) => sum + (e.transferred || 0), 0);
  const finished = count > 0 && entries.every((e) => e.status !== 'pending' && e.status !== 'uploading');
  const cutShort = notTried + unknown > 0;
  // A file's size is known only once it is being sent: until then a file still to send counts as the mean of
  // the sizes known, and the last bytes sent are not the end until the player has taken the file. A file never
  // tried is still to send.
  const sized = entries.filter((e) => e.total > 0).length;
  const unsized = entries.filter((e) => !(e.total > 0) && (e.status === 'pending' || e.status === 'uploading' || e.status === 'not_tried')).length;
  const expectedBytes = sized > 0 ? totalBytes + (unsized * totalBytes) / sized : 0;
  const percent = expectedBytes > 0 ? Math.min(100, (sentBytes / expectedBytes) * 100) : 0;
  const overallPercent = finished && !cutShort ? percent : Math.min(percent, UNFINISHED_MAX_PERCENT);
  const currentPercent = current && current.total > 0 ? (current.transferred / current.total) * 100 : 0;
  return {
    done,
    failed,
    notTried,
    unknown,
    count,
    current,
    totalBytes,
    sentBytes,
    expectedBytes: Math.round(expectedBytes),
    bytesEstimated: unsized > 0,
    overallPercent,
    currentPercent,
    finished,
    cutShort,
    active: uploading && !finished,
  };
}
