import { useEffect, useRef, useState } from 'preact/hooks';
import type { JSX } from 'preact';
import { app_version, app_window, listen } from '../bridge';

export interface TitleBarProps {
  deviceLabel: string | null;
  transmitting: boolean;
  pageLabel: string;
}

const noop = () => undefined;

export function title_text(deviceLabel: string | null, transmitting: boolean, pageLabel: string, version: string): string {
  const parts: string[] = [];
  if (deviceLabel) parts.push(`[${deviceLabel}]`);
  if (transmitting) parts.push('[正在传输]');
  parts.push(pageLabel, 'Sablo');
  if (version) parts.push('Ver ' + version);
  return parts.join(' ');
}

function Glyph({ children }: { children: JSX.Element | JSX.Element[] }) {
  return (
    <svg
      class="caption-glyph"
      width="10"
      height="10"
      viewBox="0 0 10 10"
      fill="none"
      stroke="currentColor"
      stroke-width="1.2"
      stroke-linecap="square"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export function TitleBar({ deviceLabel, transmitting, pageLabel }: TitleBarProps) {
  const [maximized, setMaximized] = useState(false);
  const [version, setVersion] = useState('');
  const [guard, setGuard] = useState(false);
  const transmittingRef = useRef(transmitting);
  transmittingRef.current = transmitting;

  useEffect(() => {
    let live = true;
    const ask_maximized = () => {
      app_window
        .is_maximized()
        .then((m) => live && setMaximized(m === true))
        .catch(noop);
    };
    const unlisten_resize = listen('window-resized', ask_maximized);
    const unlisten_close = listen('window-close-requested', () => {
      if (transmittingRef.current) setGuard(true);
      else app_window.destroy().catch(noop);
    });
    ask_maximized();
    app_version()
      .then((v) => live && setVersion(v))
      .catch(() => live && setVersion(''));
    return () => {
      live = false;
      unlisten_resize();
      unlisten_close();
    };
  }, [transmitting]);

  const on_close = () => {
    if (transmitting) setGuard(true);
    else app_window.close().catch(noop);
  };

  const force_close = () => {
    setGuard(false);
    app_window.destroy().catch(() => app_window.close().catch(noop));
  };

  // pressing on the bar (not on a button) moves the window; a double press toggles maximise
  const on_mouse_down = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const target = e.target as Element | null;
    if (target?.closest('button')) return;
    if (e.detail === 2) app_window.toggle_maximize().catch(noop);
    else app_window.start_dragging().catch(noop);
  };

  const maxLabel = maximized ? '向下还原' : '最大化';

  return (
    <>
      <div class="titlebar" data-drag-region onMouseDown={on_mouse_down}>
        <div class="titlebar-title" data-drag-region>
          {title_text(deviceLabel, transmitting, pageLabel, version)}
        </div>
        <button class="titlebar-btn minimize" title="最小化" aria-label="最小化" onClick={() => app_window.minimize().catch(noop)}>
          <Glyph>
            <line x1="0.5" y1="5" x2="9.5" y2="5" />
          </Glyph>
        </button>
        <button class="titlebar-btn maximize" title={maxLabel} aria-label={maxLabel} onClick={() => app_window.toggle_maximize().catch(noop)}>
          {maximized ? (
            <Glyph>
              <rect x="0.6" y="2.6" width="6.8" height="6.8" />
              <polyline points="2.6,2.6 2.6,0.6 9.4,0.6 9.4,7.4 7.4,7.4" />
            </Glyph>
          ) : (
            <Glyph>
              <rect x="0.6" y="0.6" width="8.8" height="8.8" />
            </Glyph>
          )}
        </button>
        <button class="titlebar-btn close" title="关闭" aria-label="关闭" onClick={on_close}>
          <Glyph>
            <line x1="0.6" y1="0.6" x2="9.4" y2="9.4" />
            <line x1="9.4" y1="0.6" x2="0.6" y2="9.4" />
          </Glyph>
        </button>
      </div>
      {guard && (
        <div class="modal-backdrop">
          <div class="modal danger-modal" role="dialog" aria-modal="true">
            <div class="modal-header danger-header">
              <h3>危险操作</h3>
              <button class="modal-close" onClick={() => setGuard(false)}>
                ×
              </button>
            </div>
            <div class="modal-body">
              <p class="danger-text">正在传输文件，此时关闭软件可能导致：</p>
              <ul class="danger-list">
                <li>设备上的歌曲数据损坏</li>
                <li>传输中断，文件不完整</li>
                <li>设备需重新插拔才能恢复</li>
              </ul>
              <p class="danger-text">确定要强制关闭吗？</p>
            </div>
            <div class="modal-footer">
              <button class="modal-btn" onClick={() => setGuard(false)}>
                继续传输
              </button>
              <button class="modal-btn danger" onClick={force_close}>
                强制关闭
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
