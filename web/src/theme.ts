// Light or dark: the system's preference until the user picks one, then the user's choice, kept in local
// storage. Both windows load the page from the same origin, so a choice made in the main window reaches the
// overlay through the storage event.
import { useEffect, useState } from 'preact/hooks';
import { THEME_KEY, readPreference, writePreference } from './storage';

export type Theme = 'light' | 'dark';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function storedTheme(): Theme | null {
  const value = readPreference(THEME_KEY);
  return value === 'light' || value === 'dark' ? value : null;
}

export function systemTheme(): Theme {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches ? 'dark' : 'light';
}

export function currentTheme(): Theme {
  return storedTheme() ?? systemTheme();
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'dark') root.setAttribute('data-theme', 'dark');
  else root.removeAttribute('data-theme');
}

// The theme in force, kept applied to the root element, and the user's way to change it.
export function useTheme(): { theme: Theme; choose: (theme: Theme) => void } {
  const [theme, setTheme] = useState<Theme>(currentTheme);

  useEffect(() => {
    applyTheme(theme);
  }, [theme]);

  useEffect(() => {
    const follow = () => setTheme(currentTheme());
    const media = typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
    media?.addEventListener('change', follow);
    const onStorage = (event: StorageEvent) => {
      if (event.key === THEME_KEY || event.key === null) follow();
    };
    window.addEventListener('storage', onStorage);
    return () => {
      media?.removeEventListener('change', follow);
      window.removeEventListener('storage', onStorage);
    };
  }, []);

  const choose = (next: Theme) => {
    writePreference(THEME_KEY, next);
    setTheme(next);
  };
  return { theme, choose };
}
