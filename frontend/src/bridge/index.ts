// Every back-end command of the page goes through invoke_command; the
// framework's own calls (window, dialog, version, events) go straight through.
import { bridge_invoke, listen } from './channel';
import type { CommandAnswer, CommandName, CommandParams } from './commands';
import { demo_respond, is_demo_mode, set_demo_mode } from './demo';

export { listen, set_demo_mode, is_demo_mode };
export type { CommandAnswer, CommandArgs, CommandName } from './commands';
export type { EventName, Events } from './events';

/** Runs a back-end command; its arguments and answer are the ones the command table gives for its name. */
export function invoke_command<K extends CommandName>(name: K, ...params: CommandParams<K>): Promise<CommandAnswer<K>> {
  const args = params[0] as Record<string, unknown> | undefined;
  if (is_demo_mode()) return demo_respond(name, args) as Promise<CommandAnswer<K>>;
  return bridge_invoke(name, args ?? {}) as Promise<CommandAnswer<K>>;
}

/** The text of a rejected call, as shown after a caller's own prefix. */
export function error_text(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function window_call(op: string): Promise<unknown> {
  return bridge_invoke(`plugin:window|${op}`, {});
}

export const app_window = {
  minimize: () => window_call('minimize'),
  toggle_maximize: () => window_call('toggle_maximize'),
  is_maximized: () => window_call('is_maximized') as Promise<boolean>,
  close: () => window_call('close'),
  destroy: () => window_call('destroy'),
  start_dragging: () => window_call('start_dragging'),
};

/** The native open dialog; its module is loaded the first time it is needed. */
export async function open_dialog(options: {
  multiple?: boolean;
  directory?: boolean;
  filters?: { name: string; extensions: string[] }[];
}): Promise<string | string[] | null> {
  const mod = await import('./dialog');
  return mod.open(options);
}

/** The application's version; its module is loaded the first time it is needed. */
export async function app_version(): Promise<string> {
  const mod = await import('./app');
  return mod.getVersion();
}
