// The eight views, the hash route and the labels the title bar shows.

export const NAV_ITEMS = [
  { action: 'songs', label: '歌曲' },
  { action: 'playlists', label: '歌单' },
  { action: 'upload', label: '上传' },
  { action: 'sync', label: '同步' },
  { action: 'device-info', label: '设备' },
  { action: 'transmission', label: '传输' },
  { action: 'settings', label: '设置' },
  { action: 'about', label: '关于' },
] as const;

export type ViewId = (typeof NAV_ITEMS)[number]['action'];

const ROUTE_PATTERN = /^#\/?([\w-]+)/;

/** The route id of a location hash, or null. */
export function parse_route(hash: string): string | null {
  const m = ROUTE_PATTERN.exec(hash);
  return m ? m[1] : null;
}

/** The route when it names one of the eight views, else null. */
export function active_view(route: string | null): ViewId | null {
  const item = NAV_ITEMS.find((i) => i.action === route);
  return item ? item.action : null;
}

export function page_label(view: ViewId | null): string {
  const item = NAV_ITEMS.find((i) => i.action === view);
  return item ? item.label : '首页';
}

export function device_label(connected: boolean, modelId: string): string | null {
  if (!connected) return null;
  if (modelId === 's-series') return 'Rio S50';
  if (modelId === 's30s') return 'Rio S30S';
  return 'Rio';
}
