"""The keyboard as a user works it around the shortcut: the main window keeps its keys (Return on a switch,
the arrows, Escape in the shortcut recorder), a Return pressed right after the shortcut with Confirm
Paste on either picks the clip or reaches the application but never both, and taps with the modifiers
held each move the cycle on by one. One Brindle run serves the group."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import atspi, keys, x11  # noqa: E402
from harness.brindle import SWITCHES  # noqa: E402
from harness.case import BrindleCase  # noqa: E402
from harness.proc import wait_until  # noqa: E402

CONFIRM_SWITCH = "confirm"
RECORDER = "button.shortcut-recorder"
CANNOT_CYCLE_HINT = "Brindle cannot cycle with that key. Try a letter, a digit, a punctuation key or Space."
PASTE_KEYSTROKE_HINT = "Ctrl+V is this desktop's paste keystroke, which Brindle sends itself. Choose another shortcut."


def holds(entry, text):
    """Whether the entry holds `text` now, read once over the accessibility bus without waiting: false
    while it cannot be read (an entry on its way out answers nothing)."""
    try:
        app = atspi.app_of_pid(entry.pid)
        node = atspi.focused_text(app) if app else None
        return node is not None and atspi.own_text(node) == text
    except Exception:  # noqa: BLE001 - a vanishing application raises whatever its bus connection raises
        return False


class Keys(BrindleCase):
    def focus_main(self):
        main = wait_until(self.brindle.main_window, 5, "the main window")
        keys.xdotool("windowactivate", "--sync", str(main.id))
        wait_until(lambda: x11.focused_window_id() == main.id or
                   any(w.id == x11.focused_window_id() for w in x11.all_windows(main)),
                   5, "the main window to have the keyboard focus")

    def tab_to(self, selector, limit=40):
        """Presses Tab until the page's element matching `selector` has the keyboard focus."""
        script = f"return document.activeElement === document.querySelector({selector!r});"
        for _ in range(limit):
            if self.brindle.page(script):
                return
            keys.press_keys("Tab")
        self.fail(f"{limit} presses of Tab never reached {selector}")

    def recorder_state(self):
        return self.brindle.page_state()["shortcut"]

    def wait_recorder_hint(self, text):
        wait_until(lambda: self.brindle.page(
            "return document.querySelector('.shortcut-hint')?.textContent ?? null;") == text,
            3, f"the recorder's hint {text!r}")

    def test_01_main_window_keeps_its_keyboard(self):
        self.brindle.open_main()
        self.focus_main()
        before = self.brindle.switch_on(CONFIRM_SWITCH)
        try:
            self.tab_to(SWITCHES[CONFIRM_SWITCH])
            keys.press_keys("Down", "Up")
            keys.press_keys("Return")
            self.brindle.wait_state(lambda s: s["switches"][CONFIRM_SWITCH] != before and
                                    s["native"][CONFIRM_SWITCH] != before,
                                    "Return to toggle the Confirm Paste switch")
            self.assertTrue(self.brindle.main_visible(), "the main window went away on the keys")

            # The recorder: Return starts it, the arrows and a function key are refused with a hint, as is
            # this desktop's paste keystroke, and Escape stops it; the window stays and the shortcut too.
            shortcut = self.recorder_state()["text"]
            self.tab_to(RECORDER)
            keys.press_keys("Return")
            self.brindle.wait_state(lambda s: s["shortcut"]["recording"], "the recorder listening")
            keys.press_keys("Down")
            self.wait_recorder_hint(CANNOT_CYCLE_HINT)
            keys.press_keys("ctrl+v")
            self.wait_recorder_hint(PASTE_KEYSTROKE_HINT)
            keys.press_keys("alt+F5", "Up")
            self.wait_recorder_hint(CANNOT_CYCLE_HINT)
            keys.press_keys("Escape")
            self.brindle.wait_state(lambda s: not s["shortcut"]["recording"], "Escape to stop the recorder")
            self.assertTrue(self.brindle.main_visible(), "the main window went away on the recorder's keys")
            self.assertEqual(self.recorder_state()["text"], shortcut)
            self.assertEqual(self.recorder_state()["state"], "On")
        finally:
            self.brindle.set_switch(CONFIRM_SWITCH, before)

    def test_02_return_right_after_the_shortcut_picks_or_types_but_not_both(self):
        self.prime("alpha", "beta", "gamma")
        self.brindle.open_main()
        self.brindle.set_switch(CONFIRM_SWITCH, True)
        self.brindle.close_main()
        outcomes = []
        try:
            for delay_ms in (70, 80, 90, 100, 110, 120):
                entry = self.zenity()
                # One xdotool run, so the Return follows the shortcut's V by the delay and little more.
                keys.xdotool("keydown", "--delay", "0", "shift", "super", "keydown", "--delay", "0", "v",
                             "sleep", "0.03", "keyup", "--delay", "0", "v", "keyup", "--delay", "0", "super",
                             "shift", "sleep", f"{(delay_ms - 30) / 1000:.3f}", "key", "--delay", "0", "Return")
                # Either the picker took the Return and pasted the newest clip, or the entry took it (zenity
                # ends) before the picker opened, which then waits for a choice.
                wait_until(lambda: entry.stopped() or holds(entry, "gamma"), 5,
                           f"the Return {delay_ms} ms after the shortcut to go somewhere")
                if entry.stopped():
                    out, _ = entry.process.communicate(timeout=5)
                    self.targets.forget(entry.process)
                    self.assertEqual(out.decode().rstrip("\n"), "", "the entry ended with a paste in it")
                    # The picker opened after the Return and must still wait for a choice: had the Return
                    # also committed it, there would be nothing left for Escape to cancel.
                    self.wait_overlay(True)
                    keys.press_keys("Escape")
                    # Asked of the native side: the hidden main page takes the news only when shown.
                    self.brindle.wait_state(lambda s: s["native"]["status"] == "Paste selection cancelled.",
                                            f"Escape to cancel the picker (a Return {delay_ms} ms after the "
                                            "shortcut reached the entry and committed the picker as well)")
                    outcomes.append("typed")
                else:
                    # The picker took the Return: the entry got the paste and no Return, so it still runs.
                    self.wait_overlay(False)
                    self.assertEqual(entry.finish(), "gamma")
                    outcomes.append("picked")
                self.wait_overlay(False)
        finally:
            print(f"\n[figure] a Return 70-120 ms after the shortcut: {outcomes}", file=sys.stderr)
            self.brindle.open_main()
            self.brindle.set_switch(CONFIRM_SWITCH, False)
            self.brindle.close_main()

    def test_03_every_tap_counts(self):
        # Three taps a quarter second apart with the modifiers held, while each paste still runs when the
        # next tap comes: the third lands on the third clip. Mousepad has undo, so each replaced paste goes.
        self.prime("alpha", "beta", "gamma")
        editor = self.mousepad()
        keys.hold(*keys.SHORTCUT_MODIFIERS)
        try:
            started = time.monotonic()
            for n in range(3):
                time.sleep(max(0.0, started + 0.25 * n - time.monotonic()))
                keys.tap("v", hold_s=0.05)
            editor.wait_text("alpha", timeout=6)
        finally:
            keys.release(*reversed(keys.SHORTCUT_MODIFIERS))
        self.wait_overlay(False)
        self.assertEqual(editor.saved_text(), "alpha")


if __name__ == "__main__":
    unittest.main(verbosity=2)
