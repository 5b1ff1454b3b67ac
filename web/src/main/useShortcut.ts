// The paste shortcut: the page chooses it and keeps it (local storage), the native side registers it.
// Nothing registers a shortcut at start-up and a lost permission unregisters it, so the page registers its
// shortcut whenever the permissions it needs are (again) in place.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorCode, errorText, type Bridge } from '../bridge';
import { DEFAULT_SHORTCUT } from '../shortcut';
import { SHORTCUT_ENABLED_KEY, SHORTCUT_KEY, readFlag, readPreference, writePreference } from '../storage';

export type ShortcutStatus = 'waiting' | 'registering' | 'active' | 'inactive' | 'off';

export interface ShortcutControl {
  shortcut: string;
  status: ShortcutStatus;
  error: string | null;
  change: (shortcut: string) => void;
  turnOff: () => void;
  turnOn: () => void;
}

// `ready` is null until the first snapshot tells whether the permissions are there.
export function useShortcut(bridge: Bridge, ready: boolean | null): ShortcutControl {
  const [shortcut, setShortcut] = useState(() => readPreference(SHORTCUT_KEY)?.trim() || DEFAULT_SHORTCUT);
  const [enabled, setEnabled] = useState(() => readFlag(SHORTCUT_ENABLED_KEY) !== false);
  const [status, setStatus] = useState<ShortcutStatus>(enabled ? 'waiting' : 'off');
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  const readyRef = useRef(ready);
  readyRef.current = ready;

  const register = useCallback(
    async (text: string, previous: ShortcutStatus) => {
      if (busy.current) return;
      busy.current = true;
      setStatus('registering');
      try {
        await bridge.invoke('set_global_shortcuts', { shortcuts: [text] });
        setShortcut(text);
        writePreference(SHORTCUT_KEY, text);
        setEnabled(true);
        writePreference(SHORTCUT_ENABLED_KEY, 'true');
        setStatus('active');
        setError(null);
      } catch (failure) {
        setError(errorText(failure));
        // A text the shell cannot parse changes nothing on the native side; any other failure leaves no
        // shortcut registered.
        setStatus(errorCode(failure) === 'invalid_shortcut' ? previous : 'inactive');
      } finally {
        busy.current = false;
      }
    },
    [bridge],
  );

  useEffect(() => {
    if (ready === null) return;
    if (!ready) {
      setStatus((current) => (current === 'off' ? 'off' : 'waiting'));
      return;
    }
    if (enabled) void register(shortcut, 'waiting');
    // Only a change of the permissions starts a registration here; the user's own changes go through
    // `change` and `turnOn`, so a failing registration is not retried in a loop.
  }, [ready]);

  const change = (text: string) => {
    if (busy.current) return;
    if (readyRef.current !== true) {
      // Kept for when the permissions arrive; registering now could only be refused.
      setShortcut(text);
      writePreference(SHORTCUT_KEY, text);
      setEnabled(true);
      writePreference(SHORTCUT_ENABLED_KEY, 'true');
      setStatus('waiting');
      setError(null);
      return;
    }
    void register(text, status);
  };

  const turnOn = () => {
    if (readyRef.current !== true) {
      setEnabled(true);
      writePreference(SHORTCUT_ENABLED_KEY, 'true');
      setStatus('waiting');
      setError(null);
      return;
    }
    void register(shortcut, status);
  };

  const turnOff = () => {
    if (busy.current) return;
    busy.current = true;
    bridge
      .invoke('clear_global_shortcuts', {})
      .then(() => {
        setEnabled(false);
        writePreference(SHORTCUT_ENABLED_KEY, 'false');
        setStatus('off');
        setError(null);
      })
      .catch((failure: unknown) => setError(errorText(failure)))
      .finally(() => {
        busy.current = false;
      });
  };

  return { shortcut, status, error, change, turnOff, turnOn };
}
