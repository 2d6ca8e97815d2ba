import { useState } from 'preact/hooks';
import { error_text, open_dialog } from '../bridge';

export interface UploadViewProps {
  onNotice: (text: string | null) => void;
  onUploaded: () => void;
  onPickFiles: (paths: string[], memUnit: number) => Promise<void>;
  isUploading: boolean;
}

type Picked = string | { path: string };

/** The dialog's answer as a path list: each entry's path, in order. */
export function picked_paths(answer: Picked | Picked[]): string[] {
  const list = Array.isArray(answer) ? answer : [answer];
  return list.map((entry) => (typeof entry === 'string' ? entry : entry.path));
}

export function UploadView({ onNotice, onUploaded, onPickFiles, isUploading }: UploadViewProps) {
  const [memUnit, setMemUnit] = useState(0);

  const pick = async () => {
    onNotice(null);
    let answer: Picked | Picked[] | null;
    try {
      answer = (await open_dialog({ multiple: true, filters: [{ name: 'MP3', extensions: ['mp3'] }] })) as Picked | Picked[] | null;
    } catch (e) {
      onNotice('上传失败: ' + error_text(e));
      return;
    }
    if (answer === null || answer === undefined) return;
    // The run shows the transfers as soon as it starts, so this view is gone before it returns.
    await onPickFiles(picked_paths(answer), memUnit);
    onUploaded();
  };

  return (
    <div class="pane">
      <div class="pane-header">
        <h2>上传</h2>
        <div class="mem-switch upload-mem-switch">
          <button class={memUnit === 0 ? 'active' : ''} onClick={() => setMemUnit(0)}>
            内置
          </button>
          <button class={memUnit === 1 ? 'active' : ''} onClick={() => setMemUnit(1)}>
            SD 卡
          </button>
        </div>
      </div>
      <div class="upload-zone">
        <div class="upload-hint">选择 MP3 文件，或直接拖拽到任意位置</div>
        <button class="upload-btn" disabled={isUploading} onClick={() => void pick()}>
          {isUploading ? '上传中…' : '选择文件'}
        </button>
      </div>
    </div>
  );
}
