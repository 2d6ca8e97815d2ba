import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text } from '../bridge';
import { DEFAULT_SETTINGS, type Settings } from '../settings';
import { SettingsSwitchRow } from './SettingsSwitchRow';

export const SAVED_MARK_MS = 1800;

export interface SettingsViewProps {
  settings: Settings;
  /** Makes the record the shell's and stores it; throws when the store cannot be written. */
  onSave: (settings: Settings) => void;
  onNotice: (text: string | null) => void;
}

export function SettingsView({ settings, onSave, onNotice }: SettingsViewProps) {
  const [draft, setDraft] = useState<Settings>(settings);
  const [saved, setSaved] = useState(false);

  useEffect(() => setDraft(settings), [settings]);

  const edit = (change: Partial<Settings>) => {
    setDraft((d) => ({ ...d, ...change }) as Settings);
    setSaved(false);
  };

  // The mark's timer is not cancelled by a later edit or save; it only ends with the view.
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const save = () => {
    try {
      onSave(draft);
    } catch (e) {
      onNotice('保存失败：' + error_text(e));
      return;
    }
    setSaved(true);
    onNotice('设置已保存');
    timers.current.push(setTimeout(() => setSaved(false), SAVED_MARK_MS));
  };

  const reset = () => {
    setDraft({ ...DEFAULT_SETTINGS });
    setSaved(false);
  };

  const strip = draft.upload_apply_strip === true;
  return (
    <div class="pane">
      <div class="pane-header">
        <h2>设置</h2>
        <div class="settings-actions">
          <button class="modal-btn" onClick={reset}>
            重置为默认
          </button>
          <button class="modal-btn primary" onClick={save}>
            {saved ? '已保存' : '保存设置'}
          </button>
        </div>
      </div>
      <div class="settings-section">
        <div class="settings-section-title">上传文本处理</div>
        <SettingsSwitchRow
          label="上传时应用 Slug（中文转拼音）"
          description="把歌曲名中的中文转为拼音格式，如「赛马」→「Sai-Ma」"
          value={draft.upload_apply_slug === true}
          onChange={(v) => edit({ upload_apply_slug: v })}
          disabled={false}
        />
        <SettingsSwitchRow
          label="上传时应用去词"
          description="移除歌曲名中常见的无关词汇（Hi-Res、4K、原创、引号歌词片段等）"
          value={strip}
          onChange={(v) => edit({ upload_apply_strip: v })}
          disabled={false}
        />
        <div class={strip ? 'settings-subsection' : 'settings-subsection off'}>
          <div class="settings-subsection-title">去词规则</div>
          <SettingsSwitchRow
            label="去除括号内容"
            description="移除 ()、【】、[] 包裹的内容"
            value={draft.strip_parentheses === true}
            onChange={(v) => edit({ strip_parentheses: v })}
            disabled={!strip}
          />
          <SettingsSwitchRow
            label="去除引号歌词片段"
            description={'移除结尾中文/英文引号包裹的歌词片段，如「"在百万级播音室大声听"」'}
            value={draft.strip_quotes === true}
            onChange={(v) => edit({ strip_quotes: v })}
            disabled={!strip}
          />
          <SettingsSwitchRow
            label="去除音质/分辨率标签"
            description="移除 Hi-Res、无损、4K、高清、原创 等 B 站下载常见标签"
            value={draft.strip_quality_tags === true}
            onChange={(v) => edit({ strip_quality_tags: v })}
            disabled={!strip}
          />
          <div class="settings-custom-words">
            <div class="settings-row-label">自定义停用词</div>
            <div class="settings-row-desc">每行一个词，匹配到的内容将被移除</div>
            <textarea
              class="settings-textarea"
              rows={5}
              placeholder={'例如：\n原唱\n完整版\n现场版'}
              value={typeof draft.custom_stop_words === 'string' ? draft.custom_stop_words : ''}
              disabled={!strip}
              onInput={(e) => edit({ custom_stop_words: (e.target as HTMLTextAreaElement).value })}
            />
          </div>
        </div>
      </div>
      <div class="settings-section">
        <div class="settings-section-title">关于设置</div>
        <div class="settings-row-desc">
          {'设置存储在浏览器 localStorage 中，卸载或清理浏览器数据将丢失。 ' +
            '上传文本处理仅作用于新上传的歌曲；对已存在的歌曲，请在歌曲页右键「重命名」或在批量工具栏「更多」中处理。'}
        </div>
      </div>
    </div>
  );
}
