import { describe, expect, it } from 'vitest';
import { displayShortcut, keyName, recordKeyPress, type KeyPress } from '../../src/shortcut';
import { KEY_CHARACTERS, MODIFIER_WORDS } from '../../src/shortcutGrammar';

function press(key: string, code: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { key, code, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, ...mods };
}

describe('shortcut texts', () => {
  it.each([
    ['Shift+Cmd+V', 'Shift+Super+V'],
    ['Ctrl+Alt+Space', 'Ctrl+Alt+Space'],
    ['command + option + k', 'Super+Alt+k'],
    ['Control+Meta+F12', 'Ctrl+Super+F12'],
  ])('%s is shown as %s', (text, shown) => {
    expect(displayShortcut(text)).toBe(shown);
  });

  it.each([
    ['Super with Shift and a letter', press('V', 'KeyV', { shiftKey: true, metaKey: true }), 'Shift+Cmd+V'],
    ['Ctrl and Alt with a digit, by position', press('@', 'Digit2', { ctrlKey: true, altKey: true, shiftKey: true }), 'Ctrl+Alt+Shift+2'],
    ['Space', press(' ', 'Space', { ctrlKey: true }), 'Ctrl+Space'],
    ['punctuation', press(';', 'Semicolon', { altKey: true }), 'Alt+;'],
    ['Ctrl with Shift and V, which is not the paste keystroke', press('V', 'KeyV', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+V'],
    ['Super and Z', press('z', 'KeyZ', { metaKey: true }), 'Cmd+Z'],
  ])('records %s', (_name, key, sent) => {
    expect(recordKeyPress(key)).toEqual({ kind: 'done', shortcut: sent });
  });

  it('offers exactly the keys of the native grammar, each under a word it knows', () => {
    const codes = [
      ...Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`),
      ...Array.from({ length: 10 }, (_, i) => `Digit${i}`),
      ...['Minus', 'Equal', 'BracketLeft', 'BracketRight', 'Semicolon', 'Quote', 'Backquote', 'Backslash'],
      ...['Comma', 'Period', 'Slash', 'Space', 'Enter', 'NumpadEnter', 'Tab', 'Backspace', 'Escape', 'Delete'],
      ...['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'PageUp', 'F1', 'F12', 'F24', 'Numpad1'],
      ...['IntlBackslash', 'IntlRo', 'NumpadAdd'],
    ];
    const named = codes.map(keyName).filter((name): name is string => name !== null);
    expect(named.map((name) => name.toLowerCase()).sort()).toEqual([...KEY_CHARACTERS, 'space'].sort());
    for (const word of ['Ctrl', 'Alt', 'Shift', 'Cmd']) expect(MODIFIER_WORDS[word.toLowerCase()]).toBeDefined();
  });

  it.each([
    ['Ctrl+V', press('v', 'KeyV', { ctrlKey: true }), "Ctrl+V is this desktop's paste keystroke, which Brindle sends itself. Choose another shortcut."],
    ['Ctrl+Z', press('z', 'KeyZ', { ctrlKey: true }), "Ctrl+Z is this desktop's undo keystroke, which Brindle sends itself. Choose another shortcut."],
    ['a function key', press('F7', 'F7', { metaKey: true }), 'Brindle cannot cycle with that key. Try a letter, a digit, a punctuation key or Space.'],
    ['an arrow', press('ArrowUp', 'ArrowUp', { ctrlKey: true }), 'Brindle cannot cycle with that key. Try a letter, a digit, a punctuation key or Space.'],
    ['Enter', press('Enter', 'Enter', { altKey: true }), 'Brindle cannot cycle with that key. Try a letter, a digit, a punctuation key or Space.'],
  ])('refuses %s', (_name, key, message) => {
    expect(recordKeyPress(key)).toEqual({ kind: 'invalid', message });
  });

  it('waits on modifiers, cancels on Escape and refuses what makes no global shortcut', () => {
    expect(recordKeyPress(press('Meta', 'MetaLeft', { metaKey: true }))).toEqual({ kind: 'pending', display: 'Super+…' });
    expect(recordKeyPress(press('Shift', 'ShiftLeft', { shiftKey: true, ctrlKey: true }))).toEqual({
      kind: 'pending',
      display: 'Ctrl+Shift+…',
    });
    expect(recordKeyPress(press('Escape', 'Escape'))).toEqual({ kind: 'cancel' });
    expect(recordKeyPress(press('v', 'KeyV')).kind).toBe('invalid');
    expect(recordKeyPress(press('V', 'KeyV', { shiftKey: true })).kind).toBe('invalid');
    expect(recordKeyPress(press('Unidentified', 'IntlRo', { ctrlKey: true })).kind).toBe('invalid');
  });
});
