import { bridge_invoke } from './channel';

export async function getVersion(): Promise<string> {
  const version = await bridge_invoke('plugin:app|version', {});
  return typeof version === 'string' ? version : '';
}
