import { describe, expect, test } from 'vitest';
import { active_view, device_label, NAV_ITEMS, page_label, parse_route } from '../../src/routes';

describe('hash routes', () => {
  test.each([
    ['#songs', 'songs', '歌曲'],
    ['#/songs', 'songs', '歌曲'],
    ['#/songs/extra', 'songs', '歌曲'],
    ['#/device-info', 'device-info', '设备'],
    ['#/snake_case-1', 'snake_case-1', '首页'],
    ['#/foo', 'foo', '首页'],
    ['#/', null, '首页'],
    ['#', null, '首页'],
    ['', null, '首页'],
    ['#//songs', null, '首页'],
    ['#/歌曲', null, '首页'],
  ])('%s', (hash, route, label) => {
    expect(parse_route(hash)).toBe(route);
    expect(page_label(active_view(route))).toBe(label);
  });

  test('the eight views in their order', () => {
    expect(NAV_ITEMS.map((i) => `${i.action}:${i.label}`)).toEqual([
      'songs:歌曲',
      'playlists:歌单',
      'upload:上传',
      'sync:同步',
      'device-info:设备',
      'transmission:传输',
      'settings:设置',
      'about:关于',
    ]);
  });
});

describe('device label', () => {
  test.each([
    [false, 's-series', null],
    [true, 's-series', 'Rio S50'],
    [true, 's30s', 'Rio S30S'],
    [true, 'rio-600', 'Rio'],
  ])('connected %s model %s', (connected, model, label) => {
    expect(device_label(connected, model)).toBe(label);
  });
});
