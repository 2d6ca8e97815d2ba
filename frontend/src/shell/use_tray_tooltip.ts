import { useEffect } from 'preact/hooks';
import { invoke_command } from '../bridge';
import type { TransferEntry } from '../types';

const noop = () => undefined;

/** Tells the tray the connection on every change of it, and the run's counts while files are sent. */
export function useTrayTooltip(connected: boolean, uploading: boolean, entries: TransferEntry[]): void {
  useEffect(() => {
    invoke_command('update_tray_tooltip', { connected, transferring: null }).catch(noop);
  }, [connected]);

  useEffect(() => {
    if (!uploading || entries.length === 0) return;
    const finished = entries.filter((e) => e.status === 'done' || e.status === 'failed').length;
    invoke_command('update_tray_tooltip', { connected: true, transferring: [finished, entries.length] }).catch(noop);
  }, [uploading, entries]);
}
