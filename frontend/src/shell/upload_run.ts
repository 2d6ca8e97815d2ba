// The upload run: the shell's one way of putting local MP3 files on the player: expand the paths, send the files
// one at a time, keep one transfer entry per file and report the outcome in the notice.
import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command, listen } from '../bridge';
import type { UploadTextOptions } from '../settings';
import { count_outcomes, cut_short_report, NOT_CONNECTED, notice_counts, refused, type BatchReport, type ItemOutcome } from './batch_report';
import type { TransferEntry, TransferProgress } from '../types';

export const UPLOAD_TAIL_MS = 1500;

/** The file name shown for a path: the text after the last "/" or "\", else the whole path. */
export function entry_name(path: string): string {
  const slashed = path.replace(/\\/g, '/');
  const last = slashed.slice(slashed.lastIndexOf('/') + 1);
  return last === '' ? path : last;
}

export interface UploadRunHost {
  set_notice(text: string | null): void;
  show_transfers(): void;
  set_uploading(on: boolean): void;
  set_entries(entries: TransferEntry[]): void;
  text_options(): UploadTextOptions;
  refresh_storage(): Promise<void>;
  refreshed(): void;
  /** A run the player cut short: told until the user closes it. */
  report(report: BatchReport): void;
}

interface Waiting {
  paths: string[];
  memUnit: number;
  done: () => void;
}

export class UploadRunner {
  private active = false;
  private entries: TransferEntry[] = [];
  private current = 0;
  private tail: ReturnType<typeof setTimeout> | null = null;
  // Runs asked for while one is active (or in its tail) start, in order, when it ends.
  private waiting: Waiting[] = [];
  private disposed = false;

  constructor(private readonly host: UploadRunHost) {}

  /** Resolves when this run's uploads and its storage refresh are over; never rejects. */
  run(paths: string[], memUnit: number): Promise<void> {
    if (this.active) return new Promise((done) => this.waiting.push({ paths, memUnit, done }));
    return this.start(paths, memUnit);
  }

  /** A progress event of the back end: it belongs to the entry being sent. */
  progress(payload: TransferProgress | null | undefined): void {
    const entry = this.entries[this.current];
    if (!entry || !payload) return;
    this.update(this.current, { transferred: payload.transferred, total: payload.total, status: 'uploading' });
  }

  dispose(): void {
    this.disposed = true;
    if (this.tail !== null) clearTimeout(this.tail);
    this.tail = null;
    for (const w of this.waiting.splice(0)) w.done();
  }

  private update(index: number, change: Partial<TransferEntry>): void {
    this.entries = this.entries.map((e, i) => (i === index ? { ...e, ...change } : e));
    this.host.set_entries(this.entries);
  }

  private async start(paths: string[], memUnit: number): Promise<void> {
    const host = this.host;
    this.active = true;
    host.set_uploading(true);
    host.set_notice(null);
    host.show_transfers();
    const textOpts = host.text_options();

    let files: string[];
    try {
      files = (await invoke_command('expand_paths', { paths })) ?? [];
    } catch (e) {
      host.set_notice('上传失败：' + error_text(e));
      this.finish();
      return;
    }
    if (files.length === 0) {
      host.set_notice('没有找到 MP3 文件');
      this.end();
      return;
    }

    this.entries = files.map((p) => ({ name: entry_name(p), transferred: 0, total: 0, status: 'pending' }));
    this.current = 0;
    host.set_entries(this.entries);
    const outcomes: (ItemOutcome & { name: string })[] = [];
    for (let i = 0; i < files.length; i++) {
      this.current = i;
      this.update(i, { status: 'uploading' });
      let outcome: ItemOutcome;
      try {
        const answer = await invoke_command('upload_song_batch', { paths: [files[i]], memUnit, textOpts });
        const first = Array.isArray(answer) ? answer[0] : undefined;
        outcome = first ? { success: first.success, error: first.error, result: first.result } : { success: false, error: '未知错误', result: 'failed' };
        if (outcome.result === 'failed') host.set_notice('上传失败：' + outcome.error);
      } catch (e) {
        outcome = refused(error_text(e));
        host.set_notice('上传异常：' + outcome.error);
      }
      outcomes.push({ name: this.entries[i].name, ...outcome });
      if (outcome.result === 'changed' || outcome.result === 'unchanged') {
        const total = this.entries[i].total;
        this.update(i, total !== 0 ? { status: 'done', transferred: total } : { status: 'done' });
        continue;
      }
      this.update(i, { status: outcome.result === 'failed' ? 'failed' : outcome.result, error: outcome.error });
      if (outcome.result === 'failed') continue;
      // the player has gone, during this file or before it: the files after it are not tried
      for (let j = i + 1; j < files.length; j++) {
        outcomes.push({ name: this.entries[j].name, success: false, error: NOT_CONNECTED, result: 'not_tried' });
        this.update(j, { status: 'not_tried', error: NOT_CONNECTED });
      }
      host.report(cut_short_report('上传结果', outcomes, (o) => o.name, '上传'));
      break;
    }
    host.set_notice(`上传完成：${notice_counts(count_outcomes(outcomes), '首')}`);
    await host.refresh_storage();
    host.refreshed();
    this.finish();
  }

  // The entries stay in view for a while before the run is over.
  private finish(): void {
    this.tail = setTimeout(() => {
      this.tail = null;
      this.entries = [];
      this.host.set_entries(this.entries);
      this.end();
    }, UPLOAD_TAIL_MS);
  }

  private end(): void {
    this.active = false;
    this.host.set_uploading(false);
    const next = this.waiting.shift();
    if (next && !this.disposed) void this.start(next.paths, next.memUnit).then(next.done);
  }
}

/** Files are still being sent: a run is under way and not every entry has finished. */
export function is_transferring(uploading: boolean, entries: TransferEntry[]): boolean {
  return uploading && entries.length > 0 && entries.some((e) => e.status === 'pending' || e.status === 'uploading');
}

export interface UploadRun {
  uploading: boolean;
  entries: TransferEntry[];
  transferring: boolean;
  run_upload: (paths: string[], memUnit: number) => Promise<void>;
}

export interface UploadRunDeps {
  setNotice: (text: string | null) => void;
  showTransfers: () => void;
  textOptions: () => UploadTextOptions;
  refreshStorage: () => Promise<void>;
  onRefresh: () => void;
  onReport: (report: BatchReport) => void;
}

/** The upload run: the one place its state lives; the views and the title bar read it from here. */
export function useUploadRun(deps: UploadRunDeps): UploadRun {
  const [uploading, setUploading] = useState(false);
  const [entries, setEntries] = useState<TransferEntry[]>([]);
  // the runner outlives renders; it reaches the latest callbacks through this ref
  const latest = useRef(deps);
  latest.current = deps;
  const runner = useRef<UploadRunner | null>(null);
  if (runner.current === null)
    runner.current = new UploadRunner({
      set_notice: (text) => latest.current.setNotice(text),
      show_transfers: () => latest.current.showTransfers(),
      set_uploading: setUploading,
      set_entries: setEntries,
      text_options: () => latest.current.textOptions(),
      refresh_storage: () => latest.current.refreshStorage(),
      refreshed: () => latest.current.onRefresh(),
      report: (r) => latest.current.onReport(r),
    });

  useEffect(() => {
    const r = runner.current!;
    const on_progress = (p: TransferProgress) => r.progress(p);
    const stops = [listen('upload-progress', on_progress), listen('download-progress', on_progress)];
    return () => {
      stops.forEach((stop) => stop());
      r.dispose();
    };
  }, []);

  return {
    uploading,
    entries,
    transferring: is_transferring(uploading, entries),
    run_upload: (paths, memUnit) => runner.current!.run(paths, memUnit),
  };
}
