import { useEffect, useState } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import { useMounted } from '../hooks/use_mounted';
import { error_text } from '../bridge';
import { size_text_compact } from '../format';
import type { StorageInfo } from '../types';
import type { StorageSource } from './storage_source';
import { fill_percent } from './fill';

export function StorageMeter({ record, title }: { record: StorageInfo; title: string }) {
  return (
    <div class="storage-card">
      <div class="storage-title">{title}</div>
      <div class="storage-size">{record.size_formatted}</div>
      <div class="storage-bar">
        <div class="storage-bar-fill" style={{ width: `${fill_percent(record)}%` }} />
      </div>
      <div class="storage-detail">
        已用 {size_text_compact(record.used)} / 可用 {size_text_compact(record.free)}
      </div>
    </div>
  );
}

export interface DeviceInfoViewProps {
  refreshKey: number;
  /** The shell's records: what this view reads, the status bar shows too. */
  storage: StorageSource;
}

export function DeviceInfoView({ refreshKey, storage }: DeviceInfoViewProps) {
  const { internal, sd } = storage.pair;
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const mounted = useMounted();

  // a failed read keeps the cards as they were
  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      const pair = await storage.fetch();
      if (!mounted()) return;
      storage.keep(pair);
    } catch (e) {
      if (!mounted()) return;
      setError('加载失败: ' + error_text(e));
    }
    setLoading(false);
  };

  const load_now = useLatest(load);
  useEffect(() => {
    void load_now();
  }, [refreshKey, load_now]);

  return (
    <div class="pane">
      <div class="pane-header">
        <h2>设备信息</h2>
        <button class="refresh-btn" disabled={loading} onClick={() => void load()}>
          刷新
        </button>
      </div>
      {error && <div class="error-banner">{error}</div>}
      {loading && <div class="loading-text">加载中…</div>}
      {!loading && internal && (
        <div class="storage-grid">
          <StorageMeter record={internal} title="内置存储" />
          {sd ? (
            <StorageMeter record={sd} title="SD 卡" />
          ) : (
            <div class="storage-card empty">
              <div class="storage-title">SD 卡</div>
              <div class="storage-empty">未插入</div>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
