"""The keyboard as a user drives it, through xdotool (XTest).

A user holds the shortcut's modifiers, presses V (holding it for a moment, as fingers do: a grabbed key
held down keeps the keyboard grabbed by the grabbing client), lets go of V, and releases the modifiers
last. `xdotool key v` would release V at once and hide what a held key does, so V is held here.
"""

import time

from .proc import run

SHORTCUT_MODIFIERS = ("shift", "super")
V_HOLD_S = 0.1


def xdotool(*args, timeout=10.0):
    return run(["xdotool", *args], timeout=timeout)


def hold(*keys):
    xdotool("keydown", *keys)


def release(*keys):
    xdotool("keyup", *keys)


def tap(key, hold_s=V_HOLD_S):
    """Presses and releases one key, holding it `hold_s` seconds."""
    xdotool("keydown", key)
    time.sleep(hold_s)
    xdotool("keyup", key)


def press_keys(*keys):
    """Quick presses of a few keys (xdotool key), for keys whose hold does not matter."""
    xdotool("key", "--delay", "30", *keys)


def shortcut(modifiers=SHORTCUT_MODIFIERS, key="v", hold_s=V_HOLD_S):
    """Press and release of the whole shortcut: modifiers down, the key held and released, modifiers up
    in reverse order."""
    hold(*modifiers)
    tap(key, hold_s)
    release(*reversed(modifiers))


def quick_tap(modifiers=SHORTCUT_MODIFIERS, key="v"):
    """The whole shortcut released at once: one xdotool call, so everything is up within a few ms."""
    xdotool("keydown", *modifiers, "key", key, "keyup", *reversed(modifiers))


def type_text(text):
    xdotool("type", "--delay", "20", text)


def all_up():
    """Releases every key the tests use, so a failed test leaves no key stuck down for the next one."""
    xdotool("keyup", "v", "shift", "super", "ctrl", "alt", "Down", "Up", "Return", "Escape", "y")
