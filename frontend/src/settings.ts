// The user's settings, kept in the web view's local storage.

export const SETTINGS_KEY = 'sablo.settings';

export interface Settings {
  upload_apply_slug: boolean;
  upload_apply_strip: boolean;
  strip_parentheses: boolean;
  strip_quotes: boolean;
  strip_quality_tags: boolean;
  custom_stop_words: string;
  [extra: string]: unknown;
}

export interface UploadTextOptions {
  applySlug: boolean;
  applyStrip: boolean;
  stripParentheses: boolean;
  stripQuotes: boolean;
  stripQualityTags: boolean;
  customStopWords: string[];
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  upload_apply_slug: false,
  upload_apply_strip: false,
  strip_parentheses: true,
  strip_quotes: true,
  strip_quality_tags: true,
  custom_stop_words: '',
});

function read_stored(): Record<string, unknown> | null {
  const text = window.localStorage.getItem(SETTINGS_KEY);
  if (!text) return null;
  const parsed: unknown = JSON.parse(text);
  // only an object can be overlaid field by field
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  return parsed as Record<string, unknown>;
}

export function load_settings(): Settings {
  try {
    const stored = read_stored();
    return { ...DEFAULT_SETTINGS, ...(stored ?? {}) } as Settings;
  } catch {
    return { ...DEFAULT_SETTINGS };
  }
}

/** Compact JSON with the known fields first, in their fixed order, then any others. */
export function settings_json(settings: Settings): string {
  const ordered: Record<string, unknown> = {};
  for (const key of Object.keys(DEFAULT_SETTINGS)) ordered[key] = settings[key];
  for (const [key, value] of Object.entries(settings)) if (!(key in ordered)) ordered[key] = value;
  return JSON.stringify(ordered);
}

/** Writes the record to the store; a store that cannot be written throws its error to the caller. */
export function store_settings(settings: Settings): void {
  window.localStorage.setItem(SETTINGS_KEY, settings_json(settings));
}

/** One word per line, trimmed of any white space, empty lines dropped. */
export function stop_word_list(text: unknown): string[] {
  if (typeof text !== 'string' || text === '') return [];
  return text
    .split('\n')
    .map((w) => w.trim())
    .filter((w) => w !== '');
}

export function to_text_options(settings: Settings): UploadTextOptions {
  return {
    applySlug: settings.upload_apply_slug === true,
    applyStrip: settings.upload_apply_strip === true,
    stripParentheses: settings.strip_parentheses === true,
    stripQuotes: settings.strip_quotes === true,
    stripQualityTags: settings.strip_quality_tags === true,
    customStopWords: stop_word_list(settings.custom_stop_words),
  };
}

/** The stop words as last saved, whatever the shell holds in memory. */
export function read_custom_stop_words(): string[] {
  try {
    const stored = read_stored();
    return stop_word_list(stored?.custom_stop_words);
  } catch {
    return [];
  }
}
