import { bridge_invoke } from './channel';

export async function getVersion(): Promise<string> {
  return String(await bridge_invoke('plugin:app|version', {}));
}
