// The main window: header, shortcut and options, permissions and the history. It shows the latest
// snapshot, from a command's answer or a "brindle://snapshot" event, and asks for a fresh one whenever the
// window is shown.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../bridge';
import { useBridge } from '../context';
import { MAIN_WINDOW_SHOWN_EVENT, SNAPSHOT_EVENT, toSnapshot, type Snapshot } from '../contract';
import { CONFIRM_PASTE_KEY, IMAGE_HISTORY_KEY, readFlag, writePreference } from '../storage';
import { useTheme } from '../theme';
import { CommandPanel } from './CommandPanel';
import { History } from './History';
import { Permissions, keyboardReady } from './Permissions';
import { PRODUCT_URL, TopBar } from './TopBar';
import { useContentHeight } from './useContentHeight';
import { useShortcut } from './useShortcut';
import { useUpdater } from './useUpdater';

const CLOCK_TICK_MS = 30_000;

type Option = 'images' | 'confirm';
const OPTIONS: Record<Option, { command: string; storageKey: string }> = {
  images: { command: 'set_image_history_enabled', storageKey: IMAGE_HISTORY_KEY },
  confirm: { command: 'set_confirm_paste_enabled', storageKey: CONFIRM_PASTE_KEY },
};

export function MainView() {
  const bridge = useBridge();
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);
  const [commandError, setCommandError] = useState<string | null>(null);
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const [now, setNow] = useState(() => Date.now());
  // A switch shows the value the user asked for until the native side answers.
  const [requested, setRequested] = useState<Partial<Record<Option, boolean>>>({});
  const shellRef = useRef<HTMLDivElement>(null);
  const settingsRestored = useRef(false);
  const latestRequest = useRef<Record<Option, number>>({ images: 0, confirm: 0 });
  const { theme, choose } = useTheme();

  const accept = (value: unknown) => {
    const next = toSnapshot(value);
    if (next) {
      setSnapshot(next);
      setNow(Date.now());
    }
  };

  // Runs a command, keeps its answer when it is a snapshot and shows its error. `key` marks the control
  // that waits for the answer.
  const call = async (cmd: string, args: Record<string, unknown> = {}, key = cmd): Promise<boolean> => {
    setPending((current) => new Set(current).add(key));
    try {
      accept(await bridge.invoke(cmd, args));
      setCommandError(null);
      return true;
    } catch (failure) {
      setCommandError(errorText(failure));
      return false;
    } finally {
      setPending((current) => {
        const next = new Set(current);
        next.delete(key);
        return next;
      });
    }
  };

  const refresh = () => {
    bridge
      .invoke('get_snapshot', {})
      .then(accept)
      .catch((failure: unknown) => setCommandError(errorText(failure)));
  };

  useEffect(() => {
    const stops = [
      // The hidden main page takes the latest snapshot when it is shown, not every one meanwhile.
      bridge.listen(SNAPSHOT_EVENT, accept, { latestWhenShown: true }),
      bridge.listen(MAIN_WINDOW_SHOWN_EVENT, refresh),
    ];
    refresh();
    // The clock of the "copied ... ago" texts runs only while the page is on screen: a hidden page has
    // no one to show them to, and it is brought up to date the moment it shows again.
    let tick = 0;
    const follow = () => {
      window.clearInterval(tick);
      tick = 0;
      if (document.visibilityState === 'hidden') return;
      setNow(Date.now());
      tick = window.setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    };
    follow();
    document.addEventListener('visibilitychange', follow);
    return () => {
      stops.forEach((stop) => stop());
      document.removeEventListener('visibilitychange', follow);
      window.clearInterval(tick);
    };
  }, [bridge]);

  // The native side keeps the two options in memory only; the page keeps the user's choice and hands it
  // over again once the first snapshot shows a freshly started Brindle.
  useEffect(() => {
    if (!snapshot || settingsRestored.current) return;
    settingsRestored.current = true;
    const images = readFlag(IMAGE_HISTORY_KEY);
    if (images !== null && images !== snapshot.imageHistoryEnabled) {
      void call('set_image_history_enabled', { enabled: images });
    }
    const confirm = readFlag(CONFIRM_PASTE_KEY);
    if (confirm !== null && confirm !== snapshot.confirmPasteEnabled) {
      void call('set_confirm_paste_enabled', { enabled: confirm });
    }
  }, [snapshot]);

  const ready = snapshot ? snapshot.accessibilityTrusted && keyboardReady(snapshot) : null;
  const shortcut = useShortcut(bridge, ready);
  const updater = useUpdater(bridge, accept);
  useContentHeight(shellRef, bridge);

  // A switch waits for the answer to its latest request only. Were an earlier answer to end the wait, the
  // switch would show that earlier state while the latest request is still on its way, and the next click
  // would ask for the value already asked for: quick clicks would then end on the wrong side.
  const requestOption = (option: Option, enabled: boolean) => {
    const { command, storageKey } = OPTIONS[option];
    writePreference(storageKey, String(enabled));
    const ticket = ++latestRequest.current[option];
    setRequested((current) => ({ ...current, [option]: enabled }));
    void call(command, { enabled }).finally(() => {
      if (latestRequest.current[option] !== ticket) return;
      setRequested(({ [option]: _, ...rest }) => rest);
    });
  };

  const clearHistory = async () => {
    const count = snapshot?.history.length ?? 0;
    // The confirmation is a native dialog; without this the main window would hide when it takes focus.
    await bridge.invoke('keep_main_window_visible_for_native_dialog', {}).catch(() => undefined);
    const question = `Clear all ${count === 1 ? 'one clip' : `${count} clips`} from Brindle's history?`;
    // The shell's confirm answers with a promise; a plain browser's answers at once. Await handles both,
    // and a dialog that fails counts as a no: nothing is cleared without a yes.
    let confirmed = false;
    try {
      confirmed = (await (window.confirm(question) as boolean | Promise<boolean>)) === true;
    } catch {
      confirmed = false;
    }
    if (confirmed) await call('clear_history');
  };

  return (
    <div class="shell" ref={shellRef}>
      <TopBar
        sessionActive={snapshot?.sessionActive === true}
        theme={theme}
        onTheme={choose}
        onOpenProduct={() => void call('open_external_url', { url: PRODUCT_URL })}
        updater={updater}
      />
      <CommandPanel
        snapshot={snapshot}
        shortcut={shortcut}
        commandError={commandError}
        pending={pending}
        imageHistory={requested.images ?? snapshot?.imageHistoryEnabled ?? false}
        confirmPaste={requested.confirm ?? snapshot?.confirmPasteEnabled ?? false}
        onImageHistory={(enabled) => requestOption('images', enabled)}
        onConfirmPaste={(enabled) => requestOption('confirm', enabled)}
        onPrimary={() => void call(snapshot?.sessionActive ? 'reset_cycle' : 'trigger_cycle')}
      />
      {snapshot && (
        <Permissions
          snapshot={snapshot}
          pending={pending}
          onRequestAccessibility={() => void call('request_accessibility_permission')}
          onOpenAccessibility={() => void call('open_accessibility_settings')}
          onOpenKeyboard={() => void call('open_input_monitoring_settings')}
        />
      )}
      <History
        snapshot={snapshot}
        now={now}
        pending={pending}
        onRemove={(id) => void call('remove_history_item', { id }, `remove_history_item:${id}`)}
        onClear={() => void clearHistory()}
      />
    </div>
  );
}
