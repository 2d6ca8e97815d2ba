import { useEffect, useState } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import { useMounted } from '../hooks/use_mounted';
import { error_text, invoke_command } from '../bridge';
import type { BatchReport } from '../shell/batch_report';
import type { ConfirmRequest, PlaylistInfo, SyncRule } from '../types';
import { AddSyncRuleDialog } from './AddSyncRuleDialog';
import { sync_cut_short, sync_report, sync_summary } from './sync_report';

export interface SyncViewProps {
  onNotice: (text: string | null) => void;
  onRefreshStorage: () => void | Promise<void>;
  playlistsCache: PlaylistInfo[];
  onRefreshPlaylists: () => void;
  onConfirm: (request: ConfirmRequest) => void;
  /** A run the player cut short: told until the user closes it. */
  onReport: (report: BatchReport) => void;
}

export function SyncView({ onNotice, onRefreshStorage, playlistsCache, onRefreshPlaylists, onConfirm, onReport }: SyncViewProps) {
  const [rules, setRules] = useState<SyncRule[]>([]);
  const [loading, setLoading] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const mounted = useMounted();

  const load = async () => {
    setLoading(true);
    try {
      const list = await invoke_command('list_sync_rules');
      if (mounted()) setRules(Array.isArray(list) ? list : []);
    } catch (e) {
      if (mounted()) onNotice('加载同步规则失败: ' + error_text(e));
    }
    if (mounted()) setLoading(false);
  };

  const first_load = useLatest(load);
  useEffect(() => void first_load(), [first_load]);

  // The result still shows when the view has gone; the view that comes back knows nothing of it.
  const run = async (rule: SyncRule) => {
    setRunning(rule.id);
    try {
      const result = await invoke_command('run_sync', { ruleId: rule.id });
      if (sync_cut_short(result)) onReport(sync_report(result));
      onNotice(sync_summary(result));
      if (mounted()) await load();
    } catch (e) {
      onNotice('同步失败: ' + error_text(e));
    }
    // a run that failed half way has changed the player too
    await onRefreshStorage();
    if (mounted()) setRunning(null);
  };

  const remove = (rule: SyncRule) => {
    onConfirm({
      title: '删除同步规则',
      message: '确认删除此同步规则？此操作不可撤销。',
      danger: true,
      onConfirm: async () => {
        try {
          await invoke_command('delete_sync_rule', { id: rule.id });
          if (mounted()) await load();
        } catch (e) {
          onNotice('删除规则失败: ' + error_text(e));
        }
      },
    });
  };

  const added = async () => {
    setAdding(false);
    await load();
    onRefreshPlaylists();
  };

  return (
    <div class="pane sync-pane">
      <div class="pane-header">
        <h2>歌曲同步</h2>
        <span class="count-badge">{rules.length} 条规则</span>
        <button class="batch-btn refresh" disabled={loading} onClick={() => void load()}>
          刷新
        </button>
        <button class="batch-btn" onClick={() => setAdding(true)}>
          + 添加规则
        </button>
      </div>
      {loading ? (
        <div class="loading-text">加载中…</div>
      ) : rules.length === 0 ? (
        <div class="sync-empty">
          暂无同步规则，点击"添加规则"创建
          <br />
          <span class="sync-empty-note">镜像同步：本地文件夹为主，设备完全镜像本地内容</span>
        </div>
      ) : (
        <div class="sync-rule-list">
          {rules.map((rule) => (
            <div key={rule.id} class="sync-rule-card">
              <div class="sync-rule-info">
                <div class="sync-rule-path" title={rule.local_path}>
                  {rule.local_path}
                </div>
                <div class="sync-rule-meta">
                  <span class={`mem-badge mem-${rule.mem_unit}`}>{rule.mem_unit === 0 ? '内置' : 'SD 卡'}</span>
                  {rule.playlist_file_no !== null && rule.playlist_file_no !== undefined && <span>{`歌单 #${rule.playlist_file_no}`}</span>}
                  {rule.last_sync_at !== null && rule.last_sync_at !== undefined && (
                    <span>{`· 上次同步 ${new Date(rule.last_sync_at * 1000).toLocaleString('zh-CN')}`}</span>
                  )}
                </div>
              </div>
              <div class="sync-rule-actions">
                <button class="sync-run-btn" disabled={running !== null} onClick={() => void run(rule)}>
                  {running === rule.id ? '同步中…' : '同步'}
                </button>
                <button class="sync-delete-btn" disabled={running !== null} onClick={() => remove(rule)}>
                  删除
                </button>
              </div>
            </div>
          ))}
        </div>
      )}
      {adding && <AddSyncRuleDialog playlistsCache={playlistsCache} onClose={() => setAdding(false)} onAdded={() => void added()} onNotice={onNotice} />}
    </div>
  );
}
