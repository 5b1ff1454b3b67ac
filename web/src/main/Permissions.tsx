// What Brindle may do on this desktop: a compact line while everything is in place, and a card for each
// missing permission with the ways to grant it.
import type { Snapshot } from '../contract';
import { CheckIcon, ShieldIcon } from '../icons';

interface PermissionsProps {
  snapshot: Snapshot;
  pending: ReadonlySet<string>;
  onRequestAccessibility: () => void;
  onOpenAccessibility: () => void;
  onOpenKeyboard: () => void;
}

export function keyboardReady(snapshot: Snapshot): boolean {
  return snapshot.inputMonitoringTrusted && snapshot.keyboardWatcherReady;
}

export function Permissions(props: PermissionsProps) {
  const { snapshot, pending } = props;
  const accessibility = snapshot.accessibilityTrusted;
  const keyboard = keyboardReady(snapshot);

  if (accessibility && keyboard) {
    return (
      <section class="permission-strip" aria-label="Permissions">
        <span class="permission-strip-item">
          <CheckIcon class="permission-strip-icon" />
          Accessibility on
        </span>
        <span class="permission-strip-item">
          <CheckIcon class="permission-strip-icon" />
          Keyboard access on
        </span>
      </section>
    );
  }

  const title = !accessibility && !keyboard
    ? 'Brindle needs two permissions'
    : !accessibility
      ? 'Allow accessibility access'
      : 'Allow keyboard access';
  return (
    <section class="permission-panel warning" aria-labelledby="permission-title">
      <span class="permission-icon">
        <ShieldIcon />
      </span>
      <div class="permission-copy">
        <h2 id="permission-title">{title}</h2>
        {!accessibility && (
          <div class="permission-item">
            <p>
              <strong>Accessibility.</strong> Brindle sends its paste keystrokes through the X server's XTEST
              extension, which this display does not offer. Request access turns on the desktop's assistive
              technologies, which browsers need before they show Brindle their text caret.
            </p>
            <div class="permission-actions">
              <button
                type="button"
                disabled={pending.has('request_accessibility_permission')}
                onClick={props.onRequestAccessibility}
              >
                Request access
              </button>
              <button
                type="button"
                disabled={pending.has('open_accessibility_settings')}
                onClick={props.onOpenAccessibility}
              >
                Open accessibility settings
              </button>
            </div>
          </div>
        )}
        {!keyboard && (
          <div class="permission-item">
            <p>
              <strong>Keyboard.</strong> Brindle reads key presses from the X server to see when you let go of
              the shortcut.
            </p>
            {snapshot.keyboardWatcherError && <p class="error-line">{snapshot.keyboardWatcherError}</p>}
            <div class="permission-actions">
              <button
                type="button"
                disabled={pending.has('open_input_monitoring_settings')}
                onClick={props.onOpenKeyboard}
              >
                Open keyboard settings
              </button>
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
