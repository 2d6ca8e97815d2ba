import { size_text_compact } from '../format';
import type { StorageInfo, StoragePair } from '../types';
import { fill_percent } from './fill';

function Item({ label, record, sd }: { label: string; record: StorageInfo; sd?: boolean }) {
  return (
    <div class="storage-status-item">
      <span class="storage-status-label">{label}</span>
      <span class="storage-status-value">
        {size_text_compact(record.free)} / {size_text_compact(record.size)}
      </span>
      <div class="storage-status-mini-bar">
        <div class={sd ? 'storage-status-mini-fill sd' : 'storage-status-mini-fill'} style={{ width: `${fill_percent(record)}%` }} />
      </div>
    </div>
  );
}

export function StorageStatusBar({ storage }: { storage: StoragePair }) {
  const { internal, sd } = storage;
  if (!internal && !sd) {
    return (
      <div class="storage-status-bar">
        <span class="storage-status-text">读取存储信息中…</span>
      </div>
    );
  }
  return (
    <div class="storage-status-bar">
      {internal && <Item label="内置" record={internal} />}
      {sd && sd.present && <Item label="SD" record={sd} sd />}
      {!sd && (
        <div class="storage-status-item dim">
          <span class="storage-status-label">SD</span>
          <span class="storage-status-value">未插入</span>
        </div>
      )}
    </div>
  );
}
