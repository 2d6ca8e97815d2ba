import { useEffect, useState } from 'preact/hooks';
import { invoke_command } from '../bridge';
import { Modal } from '../shell/Modal';

export interface DropTargetDialogProps {
  paths: string[];
  onCancel: () => void;
  onConfirm: (memUnit: number) => void;
}

export function DropTargetDialog({ paths, onCancel, onConfirm }: DropTargetDialogProps) {
  const [files, setFiles] = useState<string[] | null>(null);
  const [scanning, setScanning] = useState(true);

  // Counted again for every new drop; the previous count shows until the new one answers.
  useEffect(() => {
    let live = true;
    invoke_command('expand_paths', { paths }).then(
      (list) => {
        if (!live) return;
        setFiles(Array.isArray(list) ? list : []);
        setScanning(false);
      },
      () => {
        if (!live) return;
        setFiles([]);
        setScanning(false);
      },
    );
    return () => {
      live = false;
    };
  }, [paths]);

  const count = files?.length ?? 0;
  return (
    <Modal title="选择上传目标" class="drop-modal" onClose={onCancel}>
      <div class="modal-body">
        <p class="modal-desc">{scanning ? '正在扫描 MP3 文件…' : count > 0 ? `将上传 ${count} 个 MP3 文件到：` : '未找到 MP3 文件'}</p>
        {count > 0 && (
          <div class="drop-target-grid">
            <button class="drop-target-card" onClick={() => onConfirm(0)}>
              <span class="drop-target-icon">内置</span>
              <span class="drop-target-hint">内部存储</span>
            </button>
            <button class="drop-target-card" onClick={() => onConfirm(1)}>
              <span class="drop-target-icon">SD</span>
              <span class="drop-target-hint">SD 卡</span>
            </button>
          </div>
        )}
      </div>
      <div class="modal-footer">
        <button class="modal-btn" onClick={onCancel}>
          取消
        </button>
      </div>
    </Modal>
  );
}
