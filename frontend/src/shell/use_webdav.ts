import { useEffect, useRef, useState } from 'preact/hooks';
import { error_text, invoke_command } from '../bridge';
import type { WebDavStatus } from '../types';
import { usePoll } from '../hooks/use_poll';

export const WEBDAV_POLL_MS = 3000;
export const WEBDAV_ADDR = 'http://127.0.0.1:8765';

const noop = () => undefined;

export interface WebDav {
  status: WebDavStatus;
  busy: boolean;
  /** Starts and mounts the share, or stops it when it runs. */
  toggle: () => Promise<void>;
}

/** The WebDAV share: its status polled while connected and on screen, and the switch of the top bar. */
export function useWebDav(connected: boolean, setNotice: (text: string | null) => void): WebDav {
  const [status, setStatus] = useState<WebDavStatus>({ type: 'stopped' });
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  useEffect(() => {
    if (!connected) setStatus({ type: 'stopped' });
  }, [connected]);

  // answers after the end of the connection are dropped
  usePoll(
    (live) => {
      invoke_command('get_webdav_status')
        .then((answer) => {
          if (live() && answer) setStatus(answer);
        })
        .catch(noop);
    },
    WEBDAV_POLL_MS,
    connected,
  );

  const toggle = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      if (status.type === 'running') {
        await invoke_command('stop_webdav');
        setStatus({ type: 'stopped' });
      } else {
        await invoke_command('start_webdav');
        setStatus({ type: 'running', addr: WEBDAV_ADDR });
        try {
          await invoke_command('mount_webdav');
        } catch (e) {
          setNotice('WebDAV 已启动，但自动挂载失败：' + error_text(e));
        }
      }
    } catch (e) {
      const text = error_text(e);
      setStatus({ type: 'error', message: text });
      setNotice(text);
    }
    busyRef.current = false;
    setBusy(false);
  };

  return { status, busy, toggle };
}
