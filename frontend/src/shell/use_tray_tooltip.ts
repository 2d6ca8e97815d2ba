import { useEffect, useRef } from 'preact/hooks';
import { invoke_command } from '../bridge';
import { useLatest } from '../hooks/use_latest';
import type { TransferEntry } from '../types';

const noop = () => undefined;

/** Tells the tray the connection on every change of it, and an upload run's counts while the run lasts. */
export function useTrayTooltip(connected: boolean, uploading: boolean, entries: TransferEntry[]): void {
  useEffect(() => {
    invoke_command('update_tray_tooltip', { connected, transferring: null }).catch(noop);
  }, [connected]);

  // the tray shows a run's counts until the run is over, then the connection again
  const showsCounts = useRef(false);
  const connectedNow = useLatest(() => connected);
  useEffect(() => {
    if (uploading && entries.length > 0) {
      showsCounts.current = true;
      const finished = entries.filter((e) => e.status === 'done' || e.status === 'failed').length;
      invoke_command('update_tray_tooltip', { connected: true, transferring: [finished, entries.length] }).catch(noop);
    } else if (!uploading && showsCounts.current) {
      showsCounts.current = false;
      invoke_command('update_tray_tooltip', { connected: connectedNow(), transferring: null }).catch(noop);
    }
  }, [uploading, entries, connectedNow]);
}
