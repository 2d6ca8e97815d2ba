import { size_text } from '../format';
import type { TransferEntry } from '../types';
import { row_percent, transfer_figures } from './figures';

export interface TransmissionViewProps {
  files: TransferEntry[];
  uploading: boolean;
  notice: string | null;
}

const STATUS_LABEL: Record<string, string> = { uploading: '传输中', done: '已完成', failed: '失败', not_tried: '未执行', unknown: '结果未知' };

function row_meta(entry: TransferEntry) {
  if (entry.status === 'uploading' && entry.total > 0) return `${size_text(entry.transferred)} / ${size_text(entry.total)}`;
  if (entry.status === 'done' && entry.total > 0) return size_text(entry.total);
  if ((entry.status === 'failed' || entry.status === 'unknown' || entry.status === 'not_tried') && entry.error)
    return (
      <span class="transmission-row-error" title={entry.error}>
        {entry.error}
      </span>
    );
  if (entry.status === 'pending') return '等待中';
  return null;
}

export function TransmissionView({ files, uploading, notice }: TransmissionViewProps) {
  if (files.length === 0) {
    return (
      <div class="pane transmission-pane">
        <div class="pane-header">
          <h2>传输</h2>
        </div>
        <div class="transmission-empty">
          <div class="transmission-empty-title">暂无传输任务</div>
          <div class="transmission-empty-hint">切换到「上传」标签页，拖入 MP3 文件或选择文件后，传输进度会自动显示在此页面。</div>
        </div>
      </div>
    );
  }
  const f = transfer_figures(files, uploading);
  const current = f.current;
  return (
    <div class="pane transmission-pane">
      <div class="pane-header">
        <h2>{f.active ? '正在传输' : f.cutShort ? '传输中断' : f.finished ? '传输完成' : '传输'}</h2>
        <span class="count-badge">
          {`${f.done} / ${f.count}`}
          {f.failed > 0 && <span class="upload-failed">{` · 失败 ${f.failed}`}</span>}
          {f.notTried > 0 && <span class="upload-failed">{` · 未执行 ${f.notTried}`}</span>}
          {f.unknown > 0 && <span class="upload-failed">{` · 结果未知 ${f.unknown}`}</span>}
        </span>
      </div>
      <div class="transmission-summary">
        <div class="transmission-summary-row">
          <span class="transmission-summary-label">总进度</span>
          <span class="transmission-summary-value">
            {`${f.done} / ${f.count}`}
            {f.expectedBytes > 0 && (
              <span class="transmission-summary-bytes">{` · ${size_text(f.sentBytes)} / ${f.bytesEstimated ? '约 ' : ''}${size_text(f.expectedBytes)}`}</span>
            )}
          </span>
          <span class="transmission-summary-percent">{f.overallPercent.toFixed(1)}%</span>
        </div>
        <div class="transmission-total-bar">
          <div class="transmission-total-fill" style={{ width: `${f.overallPercent}%` }} />
        </div>
        {notice && <div class="transmission-notice">{notice}</div>}
      </div>
      {current && (
        <div class="transmission-current">
          <div class="transmission-current-head">
            <span class="transmission-current-name" title={current.name}>
              {current.name}
            </span>
            <span class="transmission-current-percent">{Math.round(f.currentPercent)}%</span>
          </div>
          <div class="transmission-current-bar">
            <div class="transmission-current-fill" style={{ width: `${f.currentPercent}%` }} />
          </div>
          {current.total > 0 && <div class="transmission-current-bytes">{`${size_text(current.transferred)} / ${size_text(current.total)}`}</div>}
        </div>
      )}
      <div class="transmission-list">
        <div class="transmission-list-header">
          <span>文件名</span>
          <span>状态</span>
        </div>
        {files.map((entry, i) => (
          <div key={i} class={`transmission-row ${entry.status}`}>
            <div class="transmission-row-head">
              <span class="transmission-row-name" title={entry.name}>
                {entry.name}
              </span>
              <span class={`transmission-row-status ${entry.status}`}>{STATUS_LABEL[entry.status] ?? '等待中'}</span>
            </div>
            <div class="transmission-row-bar">
              <div class="transmission-row-fill" style={{ width: `${row_percent(entry)}%` }} />
            </div>
            <div class="transmission-row-meta">{row_meta(entry)}</div>
          </div>
        ))}
      </div>
    </div>
  );
}
