import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command } from '../bridge';
import { size_text_compact } from '../format';
import type { StorageInfo } from '../types';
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
  onRefreshStorage: () => void;
}

export function DeviceInfoView({ refreshKey, onRefreshStorage }: DeviceInfoViewProps) {
  const [internal, setInternal] = useState<StorageInfo | null>(null);
  const [sd, setSd] = useState<StorageInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      const first = await invoke_command('get_storage', { memUnit: 0 });
      if (!mounted.current) return;
      setInternal(first);
      let second: StorageInfo | null = null;
      try {
        second = await invoke_command('get_storage', { memUnit: 1 });
      } catch {
        second = null;
      }
      if (!mounted.current) return;
      setSd(second);
    } catch (e) {
      if (!mounted.current) return;
      setError('加载失败: ' + error_text(e));
    }
    setLoading(false);
  };

  useEffect(() => {
    void load();
  }, [refreshKey]);

  return (
    <div class="pane">
      <div class="pane-header">
        <h2>设备信息</h2>
        <button
          class="refresh-btn"
          disabled={loading}
          onClick={() => {
            void load();
            onRefreshStorage();
          }}
        >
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
