import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  DEFAULT_SETTINGS,
  load_settings,
  read_custom_stop_words,
  settings_json,
  SETTINGS_KEY,
  stop_word_list,
  store_settings,
  to_text_options,
} from '../../src/settings';

beforeEach(() => window.localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('loading', () => {
  test.each([
    ['missing', null],
    ['empty', ''],
    ['not JSON', '{"upload_apply_slug": tru'],
    ['JSON null', 'null'],
    ['a number', '5'],
    ['a text', '"abc"'],
    ['an array', '[true]'],
  ])('%s gives the defaults', (_, stored) => {
    if (stored !== null) window.localStorage.setItem(SETTINGS_KEY, stored);
    expect(load_settings()).toEqual(DEFAULT_SETTINGS);
    // and writes nothing back
    expect(window.localStorage.getItem(SETTINGS_KEY)).toBe(stored);
  });

  test('stored fields win, missing fields keep defaults, unknown fields stay', () => {
    window.localStorage.setItem(SETTINGS_KEY, '{"upload_apply_slug":true,"strip_quotes":false,"theme":"dark"}');
    expect(load_settings()).toEqual({ ...DEFAULT_SETTINGS, upload_apply_slug: true, strip_quotes: false, theme: 'dark' });
  });

  test('each load is a fresh copy', () => {
    const a = load_settings();
    a.upload_apply_strip = true;
    expect(load_settings().upload_apply_strip).toBe(false);
    expect(DEFAULT_SETTINGS.upload_apply_strip).toBe(false);
  });

  test('an unreadable store gives the defaults', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(load_settings()).toEqual(DEFAULT_SETTINGS);
    expect(read_custom_stop_words()).toEqual([]);
  });
});

describe('saving', () => {
  test('compact JSON with the fields in their order, unknown fields after', () => {
    const json = settings_json({ theme: 'dark', ...DEFAULT_SETTINGS, upload_apply_slug: true });
    expect(json).toBe(
      '{"upload_apply_slug":true,"upload_apply_strip":false,"strip_parentheses":true,"strip_quotes":true,' +
        '"strip_quality_tags":true,"custom_stop_words":"","theme":"dark"}',
    );
  });

  test('a store that cannot be written reports its error to the caller', () => {
    const full = {
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    };
    vi.stubGlobal('localStorage', full);
    try {
      expect(window.localStorage).toBe(full);
      expect(() => store_settings({ ...DEFAULT_SETTINGS })).toThrow('quota');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  test('a saved record loads back', () => {
    store_settings({ ...DEFAULT_SETTINGS, upload_apply_strip: true, custom_stop_words: 'live\nHQ' });
    expect(load_settings()).toEqual({ ...DEFAULT_SETTINGS, upload_apply_strip: true, custom_stop_words: 'live\nHQ' });
  });
});

describe('stop words', () => {
  test.each([
    ['', []],
    ['live', ['live']],
    ['  live  \n\n HQ \r\n', ['live', 'HQ']],
    ['\u3000官方\u3000\n\t\n高清', ['官方', '高清']],
    ['a\na\r\n a', ['a', 'a', 'a']],
    ['   \n\r\n\u3000', []],
  ])('%j', (text, words) => {
    expect(stop_word_list(text)).toEqual(words);
  });

  test('text options carry all six keys, whatever the strip switch says', () => {
    expect(to_text_options({ ...DEFAULT_SETTINGS, custom_stop_words: ' MV \n\n320k' })).toEqual({
      applySlug: false,
      applyStrip: false,
      stripParentheses: true,
      stripQuotes: true,
      stripQualityTags: true,
      customStopWords: ['MV', '320k'],
    });
  });

  test.each([
    ['missing', null, []],
    ['bad JSON', '{', []],
    ['no field', '{"upload_apply_strip":true}', []],
    ['not a text', '{"custom_stop_words":7}', []],
    ['stored words', '{"custom_stop_words":"a\\n b \\n"}', ['a', 'b']],
  ])('read from the store: %s', (_, stored, words) => {
    if (stored !== null) window.localStorage.setItem(SETTINGS_KEY, stored);
    expect(read_custom_stop_words()).toEqual(words);
  });
});
