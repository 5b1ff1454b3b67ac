// Shortcut texts in the shell's grammar ("Shift+Cmd+V": modifier words, then one key, joined by "+") and
// how this platform writes them. On Linux the Command role is the Super key, so the page shows "Super"
// where the grammar says "Cmd", and a recorded press of Super is sent as "Cmd".

export const DEFAULT_SHORTCUT = 'Shift+Cmd+V';

const MODIFIER_LABELS: Record<string, string> = {
  cmd: 'Super',
  command: 'Super',
  meta: 'Super',
  super: 'Super',
  ctrl: 'Ctrl',
  control: 'Ctrl',
  alt: 'Alt',
  option: 'Alt',
  shift: 'Shift',
};

// "Shift+Cmd+V" → "Shift+Super+V". Unknown words are shown as they stand.
export function displayShortcut(shortcut: string): string {
  return shortcut
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part.length > 0)
    .map((part) => MODIFIER_LABELS[part.toLowerCase()] ?? part)
    .join('+');
}

// Keys named by their physical position, so a shortcut means the same key whatever the layout makes of
// Shift (Shift+2 is "2", not "@").
const NAMED_CODES: Record<string, string> = {
  Space: 'Space',
  Enter: 'Enter',
  NumpadEnter: 'Enter',
  Tab: 'Tab',
  Backspace: 'Backspace',
  Delete: 'Delete',
  Insert: 'Insert',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Semicolon: ';',
  Quote: "'",
  Backquote: '`',
  Backslash: '\\',
  Comma: ',',
  Period: '.',
  Slash: '/',
};

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper']);

export function keyName(code: string): string | null {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1];
  match = /^(?:Digit|Numpad)([0-9])$/.exec(code);
  if (match) return match[1];
  match = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
  if (match) return `F${match[1]}`;
  return NAMED_CODES[code] ?? null;
}

export interface KeyPress {
  key: string;
  code: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type RecordStep =
  | { kind: 'cancel' }
  | { kind: 'pending'; display: string }
  | { kind: 'invalid'; message: string }
  | { kind: 'done'; shortcut: string };

function modifierWords(press: KeyPress): string[] {
  // A press of Super itself may not have set metaKey yet on every engine.
  const superHeld = press.metaKey || press.key === 'Meta' || press.key === 'OS' || press.key === 'Super';
  const words: string[] = [];
  if (press.ctrlKey || press.key === 'Control') words.push('Ctrl');
  if (press.altKey || press.key === 'Alt') words.push('Alt');
  if (press.shiftKey || press.key === 'Shift') words.push('Shift');
  if (superHeld) words.push('Cmd');
  return words;
}

// One keydown while the recorder listens: Escape cancels, modifiers alone show what is held so far, and a
// key with at least one of Ctrl, Alt or Super completes the shortcut. Shift alone is not enough: it would
// take over typing capital letters everywhere.
export function recordKeyPress(press: KeyPress): RecordStep {
  if (press.key === 'Escape' && !press.ctrlKey && !press.altKey && !press.metaKey && !press.shiftKey) {
    return { kind: 'cancel' };
  }
  const words = modifierWords(press);
  if (MODIFIER_KEYS.has(press.key)) {
    return { kind: 'pending', display: words.length > 0 ? `${displayShortcut(words.join('+'))}+…` : '…' };
  }
  const key = keyName(press.code);
  if (!key) {
    return { kind: 'invalid', message: 'Brindle cannot use that key in a shortcut. Try a letter, a digit or F1–F24.' };
  }
  if (!words.some((word) => word !== 'Shift')) {
    return { kind: 'invalid', message: 'Hold Ctrl, Alt or Super together with the key.' };
  }
  return { kind: 'done', shortcut: [...words, key].join('+') };
}
