import { act, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../../src/App';
import { fakeBridge } from './fake-bridge';

// A system colour preference the test can change.
function systemPrefers(dark: boolean) {
  const listeners = new Set<() => void>();
  const media = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = (() => media) as unknown as typeof window.matchMedia;
  return (next: boolean) => {
    dark = next;
    listeners.forEach((listener) => listener());
  };
}

const original = window.matchMedia;
afterEach(() => {
  window.matchMedia = original;
});

const theme = () => document.documentElement.getAttribute('data-theme');

describe('theme', () => {
  it('follows the system until the user picks one, then keeps the choice', async () => {
    const change = systemPrefers(true);
    render(<App bridge={fakeBridge()} view="main" />);
    await act(async () => {});
    expect(theme()).toBe('dark');
    await act(async () => change(false));
    expect(theme()).toBeNull();

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Use the dark theme' }));
    });
    expect(theme()).toBe('dark');
    expect(window.localStorage.getItem('brindle.theme')).toBe('dark');
    await act(async () => change(false));
    expect(theme()).toBe('dark');
    expect(screen.getByRole('button', { name: 'Use the light theme' })).toBeTruthy();
  });

  it('starts with the stored choice over the system preference, in the overlay too', async () => {
    systemPrefers(true);
    window.localStorage.setItem('brindle.theme', 'light');
    render(<App bridge={fakeBridge()} view="overlay" />);
    await act(async () => {});
    expect(theme()).toBeNull();

    // The main window's choice reaches the overlay through the storage event.
    window.localStorage.setItem('brindle.theme', 'dark');
    await act(async () => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'brindle.theme' }));
    });
    expect(theme()).toBe('dark');
  });
});
