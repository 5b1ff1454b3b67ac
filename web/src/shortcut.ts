// Shortcut texts in the native grammar ("Shift+Cmd+V": modifier words, then one key, joined by "+"), whose
// tables come from shortcutGrammar.ts, and how this platform writes them. On Linux the Command role is the Super key, so the page shows "Super"
// where the grammar says "Cmd", and a recorded press of Super is sent as "Cmd".

import {
  KEY_CHARACTERS,
  MODIFIER_WORDS,
  PASTE_KEY,
  PASTE_KEYSTROKE_ROLE,
  SPACE_KEY_NAME,
  UNDO_KEY,
  type ModifierRole,
} from './shortcutGrammar';

export const DEFAULT_SHORTCUT = 'Shift+Cmd+V';

// How this desktop writes each role.
const ROLE_LABELS: Record<ModifierRole, string> = { command: 'Super', control: 'Ctrl', option: 'Alt', shift: 'Shift' };

// "Shift+Cmd+V" → "Shift+Super+V". Unknown words are shown as they stand.
export function displayShortcut(shortcut: string): string {
  return shortcut
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part.length > 0)
    .map((part) => {
      const role = MODIFIER_WORDS[part.toLowerCase()];
      return role ? ROLE_LABELS[role] : part;
    })
    .join('+');
}

// Keys named by their physical position, so a shortcut means the same key whatever the layout makes of
// Shift (Shift+2 is "2", not "@"). Only the keys of the native grammar are named: any other key would
// register but could never cycle.
const PUNCTUATION_CODES: Record<string, string> = {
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
  const name =
    /^Key([A-Z])$/.exec(code)?.[1] ??
    /^Digit([0-9])$/.exec(code)?.[1] ??
    PUNCTUATION_CODES[code] ??
    (code === 'Space' ? 'Space' : undefined);
  if (name === undefined) return null;
  const lower = name.toLowerCase();
  return lower === SPACE_KEY_NAME || KEY_CHARACTERS.includes(lower) ? name : null;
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

// Ctrl+V and Ctrl+Z are the keystrokes Brindle sends itself to paste and to replace a paste, so neither can
// be the shortcut.
function pasteOrUndoRefusal(words: string[], key: string): string | null {
  const roles = words.map((word) => MODIFIER_WORDS[word.toLowerCase()]);
  if (roles.length !== 1 || roles[0] !== PASTE_KEYSTROKE_ROLE) return null;
  const label = `${ROLE_LABELS[PASTE_KEYSTROKE_ROLE]}+${key.toUpperCase()}`;
  if (key.toLowerCase() === PASTE_KEY) return `${label} is this desktop's paste keystroke, which Brindle sends itself. Choose another shortcut.`;
  if (key.toLowerCase() === UNDO_KEY) return `${label} is this desktop's undo keystroke, which Brindle sends itself. Choose another shortcut.`;
  return null;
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
    return { kind: 'invalid', message: 'Brindle cannot cycle with that key. Try a letter, a digit, a punctuation key or Space.' };
  }
  if (!words.some((word) => word !== 'Shift')) {
    return { kind: 'invalid', message: 'Hold Ctrl, Alt or Super together with the key.' };
  }
  const refusal = pasteOrUndoRefusal(words, key);
  if (refusal) return { kind: 'invalid', message: refusal };
  return { kind: 'done', shortcut: [...words, key].join('+') };
}
