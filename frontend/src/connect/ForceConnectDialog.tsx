import { useEffect, useState } from 'preact/hooks';
import { useLatest } from '../hooks/use_latest';
import { useMounted } from '../hooks/use_mounted';
import { error_text, invoke_command } from '../bridge';
import type { UsbDeviceInfo } from '../types';
import { Modal } from '../shell/Modal';

export interface ForceConnectDialogProps {
  onClose: () => void;
  onConnected: (modelId: string, modelText: string) => void;
}

/** Diamond devices first; the back end's order stays within each group. */
export function sort_devices(list: UsbDeviceInfo[]): UsbDeviceInfo[] {
  return [...list].sort((a, b) => Number(b.is_diamond === true) - Number(a.is_diamond === true));
}

export function ForceConnectDialog({ onClose, onConnected }: ForceConnectDialogProps) {
  const [devices, setDevices] = useState<UsbDeviceInfo[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [opening, setOpening] = useState<number | null>(null);
  const mounted = useMounted();

  const load = async () => {
    setLoading(true);
    setError(null);
    try {
      const list = await invoke_command('list_usb_devices');
      if (!mounted()) return;
      setDevices(sort_devices(Array.isArray(list) ? list : []));
    } catch (e) {
      if (!mounted()) return;
      setError('加载失败: ' + error_text(e));
    }
    setLoading(false);
  };

  const first_load = useLatest(load);
  useEffect(() => void first_load(), [first_load]);

  const open = async (d: UsbDeviceInfo) => {
    setOpening(d.vid_num);
    setError(null);
    try {
      const answer = await invoke_command('open_device_force', { vid: d.vid_num, pid: d.pid_num });
      if (!mounted()) return;
      onConnected('s-series', answer?.model ?? '');
    } catch (e) {
      if (!mounted()) return;
      setError('连接失败：' + error_text(e));
    }
    if (mounted()) setOpening(null);
  };

  return (
    <Modal title="强制添加 USB 设备" class="force-modal" onClose={onClose}>
      <div class="modal-body">
        <p class="modal-desc">选择任意 USB 设备，强制以 Rio 协议打开。Diamond 设备已置顶。</p>
        {loading && <div class="loading-text">加载中…</div>}
        {error && <div class="error-banner">{error}</div>}
        {!loading && !error && devices.length === 0 && <div class="empty-text">未检测到任何 USB 设备</div>}
        {!loading && devices.length > 0 && (
          <div class="usb-device-list">
            {devices.map((d, i) => (
              <button
                key={`${d.vid_num}:${d.pid_num}:${i}`}
                class={d.is_diamond ? 'usb-device-item diamond' : 'usb-device-item'}
                disabled={opening !== null}
                onClick={() => void open(d)}
              >
                <div class="usb-device-info">
                  <div class="usb-device-name">
                    {d.name || '(未命名设备)'}
                    {d.is_diamond && <span class="usb-badge">Diamond</span>}
                  </div>
                  <div class="usb-device-vidpid">
                    {`VID ${d.vid} · PID ${d.pid}`}
                    {d.manufacturer ? ` · ${d.manufacturer}` : ''}
                  </div>
                </div>
                {opening !== null && d.vid_num === opening ? <span class="usb-connecting">连接中…</span> : <span class="usb-arrow">连接</span>}
              </button>
            ))}
          </div>
        )}
      </div>
      <div class="modal-footer">
        <button class="modal-btn refresh" disabled={loading} onClick={() => void load()}>
          刷新
        </button>
        <button class="modal-btn" onClick={onClose}>
          取消
        </button>
      </div>
    </Modal>
  );
}
