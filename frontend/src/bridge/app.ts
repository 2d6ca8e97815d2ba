import { bridge_invoke } from './channel';

/** The kinds of bundle an application can be packaged as. */
export const BUNDLE_KINDS = Object.freeze(['deb', 'rpm', 'appimage', 'msi', 'nsis', 'app'] as const);

export type BundleKind = (typeof BUNDLE_KINDS)[number];

export async function getVersion(): Promise<string> {
  const version = await bridge_invoke('plugin:app|version', {});
  return typeof version === 'string' ? version : '';
}
