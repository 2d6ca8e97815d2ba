import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command } from '../bridge';
import { DeviceIllustration } from '../device/DeviceIllustration';
import { useMounted } from '../hooks/use_mounted';
import { usePoll } from '../hooks/use_poll';
import type { UsbDeviceInfo } from '../types';

export const SCAN_INTERVAL_MS = 8000;
export const ORB_RETRY_MS = 1000;

export interface ConnectSceneProps {
  connecting: boolean;
  notice: string | null;
  onConnect: () => void;
  onForceAdd: () => void;
  onDemo: () => void;
  onConnected: () => void;
}

function Cable() {
  return (
    <svg width="180" height="40" viewBox="0 0 180 40" fill="none" aria-hidden="true">
      <g stroke="var(--text-dim)" stroke-width="2.5" stroke-linecap="round">
        <line x1="2" y1="20" x2="70" y2="20" />
        <line x1="110" y1="20" x2="178" y2="20" />
      </g>
      <rect x="70" y="14" width="14" height="12" rx="2" fill="var(--text-dim)" />
      <g class="spark">
        <circle cx="90" cy="20" r="2.2" fill="var(--warning)" />
        <g stroke="var(--warning)" stroke-width="1.5" stroke-linecap="round">
          <line x1="90" y1="10" x2="90" y2="14" />
          <line x1="90" y1="26" x2="90" y2="30" />
          <line x1="85" y1="13" x2="87" y2="16" />
          <line x1="95" y1="27" x2="93" y2="24" />
        </g>
      </g>
      <rect x="96" y="14" width="14" height="12" rx="2" fill="var(--text-dim)" />
    </svg>
  );
}

export function ConnectScene({ connecting, notice, onConnect, onForceAdd, onDemo, onConnected }: ConnectSceneProps) {
  const [devices, setDevices] = useState<UsbDeviceInfo[]>([]);
  const [scanning, setScanning] = useState(false);
  const [orbConnecting, setOrbConnecting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // the scene wants its scan; it runs only while the window is on screen
  const [scanWanted, setScanWanted] = useState(true);
  const busy = useRef(false);
  const mounted = useMounted();

  const scan = async () => {
    if (busy.current) return;
    setScanning(true);
    try {
      const list = await invoke_command('list_usb_devices');
      if (!mounted()) return;
      setDevices(Array.isArray(list) ? list.filter((d) => d.is_diamond === true) : []);
    } catch {
      if (!mounted()) return;
      setDevices([]);
    }
    setScanning(false);
  };

  usePoll(() => void scan(), SCAN_INTERVAL_MS, scanWanted);
  const stop_scan = () => setScanWanted(false);
  const restart_scan = () => setScanWanted(true);

  // the illustration's attempt stopped the scan; when it fails the scene is still here, so look again
  const wasConnecting = useRef(connecting);
  useEffect(() => {
    if (wasConnecting.current && !connecting) setScanWanted(true);
    wasConnecting.current = connecting;
  }, [connecting]);

  const connect_orb = async (device: UsbDeviceInfo) => {
    busy.current = true;
    stop_scan();
    setOrbConnecting(true);
    setError(null);
    try {
      await invoke_command('open_device_force', { vid: device.vid_num, pid: device.pid_num });
      onConnected();
    } catch (e) {
      if (mounted()) setError('连接失败：' + error_text(e));
      busy.current = false;
      setTimeout(() => {
        if (mounted()) restart_scan();
      }, ORB_RETRY_MS);
    }
    if (mounted()) setOrbConnecting(false);
  };

  const click_illustration = () => {
    if (connecting) return;
    stop_scan();
    onConnect();
  };

  const buttons = (
    <>
      <button
        class="connect-force-btn"
        onClick={() => {
          stop_scan();
          onForceAdd();
        }}
      >
        + 强制添加任意 USB 设备
      </button>
      <button
        class="connect-demo-btn"
        onClick={() => {
          stop_scan();
          onDemo();
        }}
      >
        演示模式（无需设备）
      </button>
    </>
  );

  if (devices.length === 0) {
    const status = scanning ? '正在扫描 USB 设备…' : connecting ? '正在连接…' : '未检测到 Rio 设备，请连接后自动识别';
    return (
      <div class="connect-scene">
        <div class="connect-illustration" role="button" onClick={click_illustration}>
          <div class="connect-computer">
            <div class="connect-screen">
              <div class="connect-screen-glow" />
            </div>
            <div class="connect-stand" />
            <div class="connect-base" />
          </div>
          <div class="connect-cable">
            <Cable />
          </div>
          <div class="connect-device">
            <DeviceIllustration model="rio-500" size={72} />
          </div>
        </div>
        <div class="connect-text">{status}</div>
        {notice && <div class="connect-notice">{notice}</div>}
        {buttons}
      </div>
    );
  }

  return (
    <div class="connect-scene with-devices">
      <div class="connect-text">检测到 Rio 设备，点击连接</div>
      <div class="rio-orbs">
        {devices.map((d, i) => {
          const name = d.name || 'Rio';
          return (
            <button
              key={`${d.vid_num}:${d.pid_num}:${i}`}
              class="rio-orb"
              title={`${name} · VID ${d.vid} PID ${d.pid}`}
              disabled={orbConnecting}
              onClick={() => void connect_orb(d)}
            >
              <span class="rio-orb-icon">
                <DeviceIllustration model="s-series" size={56} />
              </span>
              <span class="rio-orb-label">{name}</span>
              <span class="rio-orb-vidpid">
                {d.vid}:{d.pid}
              </span>
            </button>
          );
        })}
      </div>
      {orbConnecting && <div class="connect-text">正在连接…</div>}
      {error && <div class="connect-notice">{error}</div>}
      {buttons}
    </div>
  );
}
