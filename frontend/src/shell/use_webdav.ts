import { useEffect, useRef, useState, type Dispatch, type StateUpdater } from 'preact/hooks';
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
export function useWebDav(connected: boolean, setNotice: Dispatch<StateUpdater<string | null>>): WebDav {
  const [status, setStatus] = useState<WebDavStatus>({ type: 'stopped' });
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  // counts the starts and stops begun and ended: a status read across one tells of a share that has changed since
  const switches = useRef(0);
  // what the share's last notice said, and whether the share ran when it was said
  const said = useRef<{ text: string; running: boolean } | null>(null);
  const running = status.type === 'running';

  useEffect(() => {
    if (!connected) setStatus({ type: 'stopped' });
  }, [connected]);

  // a notice about the share holds only while the share is as it was when the notice was set
  useEffect(() => {
    const notice = said.current;
    if (notice === null || notice.running === running) return;
    said.current = null;
    setNotice((shown) => (shown === notice.text ? null : shown));
  }, [running, setNotice]);

  const say = (text: string, runs: boolean) => {
    said.current = { text, running: runs };
    setNotice(text);
  };

  // answers after the end of the connection are dropped
  usePoll(
    (live) => {
      const asked = switches.current;
      invoke_command('get_webdav_status')
        .then((answer) => {
          if (live() && answer && asked === switches.current && !busyRef.current) setStatus(answer);
        })
        .catch(noop);
    },
    WEBDAV_POLL_MS,
    connected,
  );

  // A start or stop that failed leaves the share as it was, or as another caller made it: the status is read
  // again, and the failure stands for the look only while the share does not run.
  const after_failure = async (text: string) => {
    let now: WebDavStatus | null = null;
    try {
      now = await invoke_command('get_webdav_status');
    } catch {
      // the failure's own status stands
    }
    const runs = now?.type === 'running';
    setStatus(runs && now ? now : { type: 'error', message: text });
    say(text, runs);
  };

  const toggle = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    switches.current++;
    setBusy(true);
    try {
      if (running) {
        await invoke_command('stop_webdav');
        setStatus({ type: 'stopped' });
      } else {
        await invoke_command('start_webdav');
        setStatus({ type: 'running', addr: WEBDAV_ADDR });
        try {
          await invoke_command('mount_webdav');
        } catch (e) {
          say('WebDAV 已启动，但自动挂载失败：' + error_text(e), true);
        }
      }
    } catch (e) {
      await after_failure(error_text(e));
    }
    switches.current++;
    busyRef.current = false;
    setBusy(false);
  };

  return { status, busy, toggle };
}
