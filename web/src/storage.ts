// The page's own preferences in local storage. Storage can be unavailable (a private data store, a full
// quota); every access then behaves as if nothing was stored.

export const THEME_KEY = 'brindle.theme';
export const SHORTCUT_KEY = 'brindle.shortcut';
export const SHORTCUT_ENABLED_KEY = 'brindle.shortcutEnabled';
export const IMAGE_HISTORY_KEY = 'brindle.imageHistory';
export const CONFIRM_PASTE_KEY = 'brindle.confirmPaste';

export function readPreference(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writePreference(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Not kept past this run; the setting itself still applies now.
  }
}

export function readFlag(key: string): boolean | null {
  const value = readPreference(key);
  return value === 'true' ? true : value === 'false' ? false : null;
}
