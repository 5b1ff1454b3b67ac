import { describe, expect, it } from 'vitest';
import { displayShortcut, recordKeyPress, type KeyPress } from '../../src/shortcut';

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
    ['a function key', press('F7', 'F7', { metaKey: true }), 'Cmd+F7'],
    ['a named key', press('ArrowUp', 'ArrowUp', { ctrlKey: true }), 'Ctrl+Up'],
    ['punctuation', press(';', 'Semicolon', { altKey: true }), 'Alt+;'],
  ])('records %s', (_name, key, sent) => {
    expect(recordKeyPress(key)).toEqual({ kind: 'done', shortcut: sent });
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
