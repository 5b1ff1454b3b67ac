// The shortcut line: the shortcut as this platform writes it, a recorder that takes the next key press as
// the new shortcut, and the switch that unregisters it.
import { useRef, useState } from 'preact/hooks';
import { displayShortcut, recordKeyPress } from '../shortcut';
import type { ShortcutControl, ShortcutStatus } from './useShortcut';

const STATUS_TEXT: Record<ShortcutStatus, string> = {
  waiting: 'Waiting',
  registering: 'Saving…',
  active: 'On',
  inactive: 'Not active',
  off: 'Off',
};

function isSuperKey(event: KeyboardEvent): boolean {
  return event.key === 'Meta' || event.key === 'OS' || event.key === 'Super' || /^(Meta|OS)(Left|Right)$/.test(event.code);
}

export function ShortcutRow({ control }: { control: ShortcutControl }) {
  const [recording, setRecording] = useState(false);
  const [live, setLive] = useState<string | null>(null);
  const [hint, setHint] = useState<string | null>(null);
  // WebKitGTK reports the Super key's own press but does not set metaKey on the keys pressed while it is
  // held, so the recorder keeps track of it itself.
  const superDown = useRef(false);

  const stop = () => {
    setRecording(false);
    setLive(null);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (isSuperKey(event)) superDown.current = true;
    if (!recording) return;
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey && !event.shiftKey;
    if (event.key === 'Tab' && plain) {
      // Leaving the recorder with Tab cancels it and moves on, so the keyboard is never trapped here.
      stop();
      setHint(null);
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    const step = recordKeyPress({
      key: event.key,
      code: event.code,
      shiftKey: event.shiftKey,
      ctrlKey: event.ctrlKey,
      altKey: event.altKey,
      metaKey: event.metaKey || superDown.current,
    });
    switch (step.kind) {
      case 'cancel':
        stop();
        setHint(null);
        break;
      case 'pending':
        setLive(step.display);
        break;
      case 'invalid':
        setLive(null);
        setHint(step.message);
        break;
      case 'done':
        stop();
        setHint(null);
        control.change(step.shortcut);
        break;
    }
  };

  const shown = displayShortcut(control.shortcut);
  const registering = control.status === 'registering';
  return (
    <div class="shortcut-block">
      <div class="shortcut-inline-row">
        <span class="shortcut-title" id="shortcut-title">
          Paste shortcut
        </span>
        <button
          type="button"
          class={`shortcut-recorder${recording ? ' recording' : ''}`}
          aria-labelledby="shortcut-title shortcut-recorder-text"
          aria-describedby="shortcut-status"
          aria-pressed={recording ? 'true' : 'false'}
          disabled={registering}
          onClick={() => {
            if (recording) return;
            setHint(null);
            setRecording(true);
          }}
          onKeyDown={onKeyDown}
          onKeyUp={(event: KeyboardEvent) => {
            if (isSuperKey(event)) superDown.current = false;
          }}
          onBlur={() => {
            superDown.current = false;
            if (recording) stop();
          }}
        >
          <kbd id="shortcut-recorder-text">{recording ? (live ?? 'Press a shortcut…') : shown}</kbd>
          <span class="shortcut-recorder-action">{recording ? 'Esc to cancel' : 'Change'}</span>
        </button>
        <span class={`shortcut-status ${control.status}`} id="shortcut-status" aria-live="polite">
          {STATUS_TEXT[control.status]}
        </span>
        {control.status === 'off' || control.status === 'inactive' ? (
          <button type="button" class="shortcut-switch" onClick={control.turnOn}>
            Turn on
          </button>
        ) : (
          <button type="button" class="shortcut-switch" disabled={registering} onClick={control.turnOff}>
            Turn off
          </button>
        )}
      </div>
      {hint && <p class="hint-line shortcut-hint">{hint}</p>}
      {control.error && <p class="error-line">{control.error}</p>}
    </div>
  );
}
