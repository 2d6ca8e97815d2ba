import { useEffect } from 'preact/hooks';
import type { RenameItemInput, RenamePreview } from '../types';
import { batch_mode, changed_items, result_summary, type BatchDialogState, type BatchMode } from './batch_state';

export interface BatchDialogProps {
  state: BatchDialogState;
  onClose: () => void;
  onConfirmSlug: (items: RenameItemInput[]) => void;
  onConfirmStrip: (items: RenameItemInput[]) => void;
  /** `changes`: the songs the preview found needing a change, which the run's progress counts */
  onConfirmSlugAll: (changes: number) => void;
  onConfirmStripAll: (changes: number) => void;
  onConfirmRepairAll: () => void;
}

const LISTED = 50;
const NOTE_REPAIR = '这些歌曲 bit 0=1 导致设备屏幕中文乱码。修复需下载、清 bit 0、重传整个文件，大文件较慢，请耐心等待进度反馈。';
const NOTE_RENAME = '改名需下载、修改、重传整个文件（设备协议限制，无法只改头部），大文件较慢，请耐心等待进度反馈。';

const or_untitled = (text: string) => text || '(无标题)';

function PreviewRow({ p, mode }: { p: RenamePreview; mode: BatchMode }) {
  if (mode === 'repair') {
    return (
      <div class="batch-preview-row">
        <span class="batch-preview-original">
          [{p.mem_unit === 0 ? '内置' : 'SD'}] {or_untitled(p.original)}
        </span>
      </div>
    );
  }
  return (
    <div class="batch-preview-row">
      <span class="batch-preview-original">{or_untitled(p.original)}</span>
      <span class="batch-preview-arrow">改名后</span>
      <span class="batch-preview-new">{or_untitled(p.new_title)}</span>
    </div>
  );
}

interface PreviewProps {
  state: BatchDialogState;
  mode: BatchMode;
  onConfirm: () => void;
  onClose: () => void;
}

function Preview({ state, mode, onConfirm, onClose }: PreviewProps) {
  const changed = state.previews.filter((p) => p.changed);
  const unchanged = state.previews.length - changed.length;
  return (
    <>
      <div class="modal-body">
        <div class="batch-preview-summary">
          <span class="batch-changed-count">{mode === 'repair' ? `检测到 ${changed.length} 首编码错误` : `将更改 ${changed.length} 项`}</span>
          {mode !== 'repair' && unchanged > 0 && <span class="batch-skipped-count">（跳过 {unchanged} 项无需处理）</span>}
        </div>
        <div class="batch-preview-list">
          {changed.slice(0, LISTED).map((p) => (
            <PreviewRow key={`${p.mem_unit}:${p.file_no}`} p={p} mode={mode} />
          ))}
          {changed.length > LISTED && <div class="batch-preview-more">…还有 {changed.length - LISTED} 项</div>}
        </div>
        <div class="batch-preview-note">{mode === 'repair' ? NOTE_REPAIR : NOTE_RENAME}</div>
      </div>
      <div class="modal-footer">
        <button class="modal-btn" onClick={onClose}>
          取消
        </button>
        <button class="modal-btn primary" disabled={changed.length === 0} onClick={onConfirm}>
          确认执行（{changed.length} 项）
        </button>
      </div>
    </>
  );
}

function Running({ state, mode }: { state: BatchDialogState; mode: BatchMode }) {
  const progress = state.progress;
  const total = progress?.total ?? 0;
  const current = progress?.current ?? 0;
  const percent = total > 0 ? (current / total) * 100 : 0;
  const waiting = state.title.includes('扫描') ? '正在扫描设备存储…' : '准备中…';
  return (
    <div class="modal-body">
      <div class="batch-progress-info">
        <div class="batch-progress-text">{total > 0 ? `${current} / ${total}` : waiting}</div>
        <div class="batch-progress-current">{progress?.currentTitle ?? ''}</div>
      </div>
      {total > 0 && (
        <div class="batch-progress-bar-wrap">
          <div class="batch-progress-bar-fill" style={{ width: `${percent}%` }} />
          <span class={`batch-progress-bar-percent ${percent >= 12 ? 'inside' : 'outside'}`} style={{ left: `${percent}%` }}>
            {Math.round(percent)}%
          </span>
        </div>
      )}
      {total > 0 && mode !== 'repair' && (
        <div class="batch-progress-phases">
          <span class="batch-phase">下载</span>
          <span class="batch-phase-arrow">·</span>
          <span class="batch-phase">改名</span>
          <span class="batch-phase-arrow">·</span>
          <span class="batch-phase">上传</span>
        </div>
      )}
    </div>
  );
}

/** A finished batch's headline and detail, and the button that closes its dialog. */
export function BatchResult({ summary, onClose }: { summary: { ok: boolean; head: string; detail: string | null }; onClose: () => void }) {
  return (
    <>
      <div class="modal-body">
        {summary.ok ? (
          <div class="batch-result-success">
            {summary.head}
            {summary.detail !== null && <div class="batch-result-detail">{summary.detail}</div>}
          </div>
        ) : (
          <div class="batch-result-error">
            {summary.head}
            {summary.detail !== null && <pre class="batch-result-error-detail">{summary.detail}</pre>}
          </div>
        )}
      </div>
      <div class="modal-footer">
        <button class="modal-btn primary" onClick={onClose}>
          关闭
        </button>
      </div>
    </>
  );
}

export function BatchDialog(props: BatchDialogProps) {
  const { state, onClose } = props;
  const mode = batch_mode(state.title);
  const running = state.phase === 'running';

  // a run cannot be left: Escape does nothing while it goes on
  useEffect(() => {
    if (!running) return;
    const on_key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') e.preventDefault();
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, [running]);

  const confirm = () => {
    if (mode === 'repair') return props.onConfirmRepairAll();
    const items = changed_items(state.previews);
    if (state.title.includes('全部')) return mode === 'slug' ? props.onConfirmSlugAll(items.length) : props.onConfirmStripAll(items.length);
    return mode === 'slug' ? props.onConfirmSlug(items) : props.onConfirmStrip(items);
  };

  return (
    <div class="confirm-overlay">
      <div class="modal-content batch-preview-modal" role="dialog" aria-modal="true">
        <div class="modal-header">
          <h3>{state.title}</h3>
          {!running && (
            <button class="modal-close" aria-label="关闭" onClick={onClose}>
              ×
            </button>
          )}
        </div>
        {state.phase === 'preview' && <Preview state={state} mode={mode} onConfirm={confirm} onClose={onClose} />}
        {running && <Running state={state} mode={mode} />}
        {state.phase === 'done' && <BatchResult summary={result_summary(state.results, state.error)} onClose={onClose} />}
      </div>
    </div>
  );
}
