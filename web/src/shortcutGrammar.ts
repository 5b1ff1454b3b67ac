// Generated from src/platform/shortcut_grammar.hpp by tests/shortcut_grammar_test.cpp, which fails
// when this file differs; run it with BRINDLE_WRITE_SHORTCUT_GRAMMAR=1 to write it again.

export type ModifierRole = 'command' | 'control' | 'option' | 'shift';

// Modifier words, lower-cased, and the role each stands for.
export const MODIFIER_WORDS: Readonly<Record<string, ModifierRole>> = {
  cmd: 'command',
  command: 'command',
  meta: 'command',
  commandorcontrol: 'command',
  ctrl: 'control',
  control: 'control',
  shift: 'shift',
  alt: 'option',
  option: 'option',
};

// The one-character key names, lower-cased; besides them only SPACE_KEY_NAME names a key.
export const KEY_CHARACTERS = 'asdfhgzxcvbqweryt123465=97-80]ou[iplj\'k;\\,/nm.`';
export const SPACE_KEY_NAME = 'space';

// This desktop's paste and undo keystrokes: the role held alone with one of these keys.
export const PASTE_KEYSTROKE_ROLE: ModifierRole = 'control';
export const PASTE_KEY = 'v';
export const UNDO_KEY = 'z';
