// Shortcut, options, the primary action and the status lines.
import type { Snapshot } from '../contract';
import { displayShortcut } from '../shortcut';
import { ShortcutRow } from './ShortcutRow';
import type { ShortcutControl } from './useShortcut';

interface CommandPanelProps {
  snapshot: Snapshot | null;
  shortcut: ShortcutControl;
  commandError: string | null;
  pending: ReadonlySet<string>;
  imageHistory: boolean;
  confirmPaste: boolean;
  onImageHistory: (enabled: boolean) => void;
  onConfirmPaste: (enabled: boolean) => void;
  onPrimary: () => void;
}

// Check boxes answer Space by themselves; Return should work too, as on the buttons around them.
function toggleOnReturn(event: KeyboardEvent) {
  if (event.key === 'Enter') {
    event.preventDefault();
    (event.currentTarget as HTMLInputElement).click();
  }
}

function hintText(snapshot: Snapshot, shortcut: string): string {
  const keys = displayShortcut(shortcut);
  const held = displayShortcut(shortcut.split('+').slice(0, -1).join('+')) || keys;
  if (!snapshot.accessibilityTrusted || !snapshot.enhancedCycleEnabled) {
    return 'Brindle pastes once the permissions below are in place.';
  }
  if (snapshot.confirmPasteEnabled) {
    return `Press ${keys} to pick a clip: Up and Down choose, Return pastes, Escape cancels.`;
  }
  return `Press ${keys} to paste the newest clip; keep ${held} held and press again for older ones.`;
}

export function CommandPanel(props: CommandPanelProps) {
  const { snapshot, shortcut, commandError, pending } = props;
  const ready = snapshot !== null && snapshot.accessibilityTrusted && snapshot.enhancedCycleEnabled;
  const session = snapshot?.sessionActive === true;
  const primaryCommand = session ? 'reset_cycle' : 'trigger_cycle';
  const errors = [snapshot?.lastError, commandError].filter(
    (text, index, all): text is string => !!text && all.indexOf(text) === index,
  );
  return (
    <section class="command-panel" aria-label="Shortcut and options">
      <ShortcutRow control={shortcut} />
      <div class="clipboard-filter-row">
        <div class="clipboard-filter-group">
          <label>
            <input
              type="checkbox"
              checked={props.imageHistory}
              disabled={!snapshot}
              onKeyDown={toggleOnReturn}
              onChange={(event) => props.onImageHistory(event.currentTarget.checked)}
            />
            Keep images in history
          </label>
          <label>
            <input
              type="checkbox"
              checked={props.confirmPaste}
              disabled={!snapshot}
              onKeyDown={toggleOnReturn}
              onChange={(event) => props.onConfirmPaste(event.currentTarget.checked)}
            />
            Confirm Paste
          </label>
        </div>
      </div>
      <button
        type="button"
        class="primary-action"
        disabled={!snapshot || (!session && !ready) || pending.has(primaryCommand)}
        onClick={props.onPrimary}
      >
        {session ? 'Reset cycle' : snapshot?.confirmPasteEnabled ? 'Choose a clip to paste' : 'Paste newest clip'}
      </button>
      <p class="status-line" role="status">
        {snapshot ? snapshot.lastStatus : 'Connecting to Brindle…'}
      </p>
      {snapshot && <p class="hint-line">{hintText(snapshot, shortcut.shortcut)}</p>}
      {errors.map((text) => (
        <p class="error-line" key={text}>
          {text}
        </p>
      ))}
    </section>
  );
}
