import { bridge_invoke } from './channel';

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: { name: string; extensions: string[] }[];
}

export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const answer = await bridge_invoke('plugin:dialog|open', Object.freeze({ ...options }));
  return (answer ?? null) as string | string[] | null;
}
