"""The main road on a real desktop: Brindle started as a user starts it, copies made with xclip, the
shortcut pressed with xdotool, and the results read from real applications and from what the page and
the status icon show. One Brindle run serves the whole group; the tests run in their numbered order and
each sets up the clips it needs, so one failure does not decide the next."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from Xlib import X  # noqa: E402

from harness import images, keys, screen, x11  # noqa: E402
from harness.case import BrindleCase, in_order, position, screen_size  # noqa: E402
from harness.proc import wait_until  # noqa: E402

CONFIRM_SWITCH = "confirm"
IMAGE_SWITCH = "images"
MAGENTA = (255, 0, 255)
# The tint of the overlay's active row in the page's light theme.
ACTIVE_ROW_TINT = (225, 245, 237)
STEP_PAUSE_S = 0.4


class MainRoad(BrindleCase):
    def test_01_copies_show_in_page_and_tray(self):
        lines = self.copy_and_see("alpha", "beta", "gamma")
        self.assertTrue(in_order(lines, ["gamma", "beta", "alpha"]), f"history not newest first: {lines!r}")
        self.brindle.wait_tray_count(3)

    def test_02_paste_into_entry_restores_clipboard(self):
        self.prime("alpha", "beta", "gamma")
        user = self.user_image()
        entry = self.zenity()
        keys.shortcut()
        entry.wait_text("gamma")
        self.wait_clipboard(user)
        self.assertEqual(entry.finish(), "gamma")

    def test_03_cycle_undoes_each_step(self):
        # GTK entries have no undo, so the cycle's Ctrl+Z is seen in mousepad, whose text view has one.
        # Not "gamma" again: the previous test has just pasted it, and for 1.5 s after a paste Brindle
        # takes a copy of the pasted text for its own write and leaves it out.
        self.prime("alpha", "beta", "delta")
        user = self.user_image()
        editor = self.mousepad()
        keys.hold(*keys.SHORTCUT_MODIFIERS)
        try:
            # Each press waits as a user reading the overlay would (test_keys.py taps faster).
            keys.tap("v")
            editor.wait_text("delta")
            time.sleep(STEP_PAUSE_S)
            keys.tap("v")
            editor.wait_text("beta")
            time.sleep(STEP_PAUSE_S)
            keys.tap("v")
            editor.wait_text("alpha")
        finally:
            keys.release(*reversed(keys.SHORTCUT_MODIFIERS))
        self.wait_clipboard(user)
        self.assertEqual(editor.saved_text(), "alpha")

    def test_04_overlay_near_caret_while_held(self):
        self.prime("alpha", "beta", "gamma")
        entry = self.zenity()
        keys.type_text("note: ")
        entry.wait_text("note: ")
        caret = entry.caret()
        keys.hold(*keys.SHORTCUT_MODIFIERS)
        try:
            keys.tap("v")
            self.wait_overlay(True)
            overlay = self.brindle.overlay_window()
            left, top, width, height = x11.geometry(overlay)
            # Placement: the overlay's left edge at the caret's, its top 21 px below the caret (or above
            # it when there is no room), kept 8 px inside the screen.
            screen_w, screen_h = screen_size()
            expected_x = min(max(caret[0], 8), screen_w - 368)
            below = caret[1] + caret[3] + 21
            expected_y = below if below + height <= screen_h - 8 else caret[1] - height - 21
            self.assertLessEqual(abs(left - expected_x), 6, f"overlay at {left},{top}, caret {caret}")
            self.assertLessEqual(abs(top - expected_y), 6, f"overlay at {left},{top}, caret {caret}")
            rows = wait_until(self.brindle.overlay_rows, 3, "rows in the overlay")
            self.assertEqual(rows[0]["preview"], "gamma", f"the first overlay row is not the pasted clip: {rows!r}")
            self.assertEqual([row["preview"] for row in rows if row["active"]], ["gamma"],
                             f"the active row is not the clip being pasted: {rows!r}")
            # What the page holds is also on the screen: the active row's tint covers a good part of the
            # window, not only the window's plain background.
            shot = os.path.join(self.scratch, "overlay-held.png")
            wait_until(lambda: screen.share_of_colour(screen.grab(shot, left, top, width, height),
                                                      ACTIVE_ROW_TINT, tolerance=12) > 0.1,
                       3, "the overlay's rows on the screen", interval=0.1)
            entry.wait_text("note: gamma")
            self.assertTrue(self.brindle.overlay_visible(), "the overlay went away while the shortcut was held")
        finally:
            keys.release(*reversed(keys.SHORTCUT_MODIFIERS))
        released = time.monotonic()
        self.wait_overlay(False, timeout=2.0)
        print(f"\n[figure] overlay gone {1000 * (time.monotonic() - released):.0f} ms after the release",
              file=sys.stderr)

    def test_05_confirm_paste_picks_with_arrows(self):
        self.prime("alpha", "beta", "gamma")
        self.brindle.open_main()
        self.brindle.set_switch(CONFIRM_SWITCH, True)
        self.brindle.close_main()
        try:
            entry = self.zenity()
            keys.shortcut()
            self.wait_overlay(True)
            keys.press_keys("Down", "Down")
            time.sleep(0.15)
            keys.press_keys("Return")
            entry.wait_text("alpha")
            self.wait_overlay(False)
            self.assertFalse(entry.stopped(), "Return reached the entry (zenity ended)")

            keys.shortcut()
            self.wait_overlay(True)
            keys.press_keys("Escape")
            self.wait_overlay(False)
            time.sleep(0.5)
            self.assertFalse(entry.stopped(), "Escape reached the entry (zenity ended)")
            self.assertEqual(entry.text(), "alpha", "Escape pasted something")

            keys.shortcut()
            self.wait_overlay(True)
            keys.type_text("x")
            self.wait_overlay(False)
            entry.wait_text("alphax")
            self.assertEqual(entry.finish(), "alphax")
        finally:
            self.brindle.open_main()
            self.brindle.set_switch(CONFIRM_SWITCH, False)
            self.brindle.close_main()

    def test_06_quick_tap_ends_the_session(self):
        self.prime("alpha", "beta", "gamma")
        entry = self.zenity()
        keys.quick_tap()
        entry.wait_text("gamma")
        time.sleep(0.4)
        keys.shortcut()
        # A second session pastes the newest again; a session left running would replace it with "beta".
        entry.wait_text("gammagamma")
        self.assertEqual(entry.finish(), "gammagamma")

    def test_07_image_history_round_trip(self):
        self.brindle.open_main()
        self.brindle.set_switch(IMAGE_SWITCH, True)
        try:
            picture = images.solid_png(64, 48, MAGENTA)
            self.clipboard.copy(picture, "image/png")
            state = self.brindle.wait_state(lambda s: s["rows"] and s["rows"][0]["image"] and s["rows"][0]["thumbnail"],
                                            "the image with its thumbnail at the top of the history")
            self.assertIn("PNG", state["rows"][0]["meta"])
            # The thumbnail sits at the row's left; on screen it must show the image's own colour once the
            # page has painted it (decoded is not yet drawn, so the screen is looked at until it shows).
            seen = {}

            def thumbnail_on_screen():
                seen["rect"] = self.brindle.screen_rect(".history-list > li .clip-thumb")
                seen["main"] = self.brindle.main_visible()
                shot = screen.grab(os.path.join(self.scratch, "thumbnail.png"), *seen["rect"])
                seen["share"] = screen.share_of_colour(shot, MAGENTA)
                return seen["share"] > 0.2
            try:
                wait_until(thumbnail_on_screen, 5, "the thumbnail on the screen", interval=0.1)
            except AssertionError:
                self.fail(f"the image row shows no thumbnail of the image on the screen: {seen!r}")
            self.brindle.close_main()
            target = self.image_target()
            keys.shortcut()
            self.assertEqual(target.pasted(), picture, "the pasted PNG differs from the copied one")
            self.assertEqual(self.clipboard.read("image/png"), picture)
        finally:
            self.brindle.open_main()
            self.brindle.set_switch(IMAGE_SWITCH, False)
            self.brindle.close_main()

    def test_08_page_edits_and_settings(self):
        self.prime("alpha", "beta", "gamma")
        count = self.brindle.tray_count()
        self.brindle.open_main()
        self.brindle.remove_clip("beta")
        self.brindle.wait_page(lambda lines: position(lines, "beta") is None and position(lines, "gamma") is not None,
                               "the history without 'beta'")
        self.brindle.wait_tray_count(count - 1)

        self.brindle.click_page_button("Clear all")
        self.brindle.answer_dialog()
        self.brindle.wait_page(lambda lines: position(lines, "gamma") is None and position(lines, "alpha") is None,
                               "an empty history")
        self.brindle.wait_tray_count(0)

        for switch in (IMAGE_SWITCH, CONFIRM_SWITCH):
            self.brindle.set_switch(switch, True)
            self.brindle.set_switch(switch, False)

    def test_10_tray_press_toggles_main_below_icon(self):
        self.brindle.close_main()
        time.sleep(0.3)
        icon = self.brindle.click_tray()
        wait_until(self.brindle.main_visible, 3, "the main window to show")
        left, top, width, height = x11.geometry(self.brindle.main_window())
        screen_w, _ = screen_size()
        centre = icon[0] + icon[2] / 2
        expected_x = min(max(centre - width / 2, 8), max(8, screen_w - width - 8))
        expected_y = icon[1] + icon[3] + 6
        self.assertLessEqual(abs(left - expected_x), 8, f"main at {left},{top}, icon {icon}")
        self.assertLessEqual(abs(top - expected_y), 8, f"main at {left},{top}, icon {icon}")
        time.sleep(0.3)
        self.brindle.click_tray()
        wait_until(lambda: not self.brindle.main_visible(), 3, "the main window to hide on the second press")

    def test_09_terminal_target(self):
        # Terminals paste with their own keys: xterm takes Ctrl+V as the control character ^V (0x16) and
        # hands it to its program; the clip is not typed. Nothing may be lost: the history keeps the
        # clip and the clipboard gets the user's content back.
        self.prime("alpha", "beta", "gamma")
        user = self.user_image()
        terminal = self.xterm()
        keys.shortcut()
        self.wait_clipboard(user)
        time.sleep(0.3)
        received = terminal.received()
        print(f"\n[xterm] the terminal's program received {received!r}", file=sys.stderr)
        self.assertNotIn(b"gamma", received)
        self.brindle.open_main()
        self.brindle.wait_page(lambda lines: in_order(lines, ["gamma", "beta", "alpha"]), "the clips kept")

    def test_11_another_shortcut_replaces_the_old(self):
        self.brindle.open_main()
        self.record_shortcut("ctrl+alt+y")
        wait_until(lambda: x11.key_grabbed_by_other("y", X.ControlMask | X.Mod1Mask), 3, "Ctrl+Alt+Y to be grabbed")
        self.assertFalse(x11.key_grabbed_by_other("v", X.ShiftMask | X.Mod4Mask),
                         "Shift+Super+V is still grabbed after another shortcut was registered")
        self.brindle.close_main()
        self.prime("delta")
        entry = self.zenity()
        # The old shortcut is an ordinary key now: its Shift+V types "V" into the entry, nothing pastes.
        keys.shortcut()
        time.sleep(1.0)
        self.assertEqual(entry.text(), "V", "the old shortcut still does something else than typing")
        keys.shortcut(modifiers=("ctrl", "alt"), key="y")
        entry.wait_text("Vdelta")

    def test_12_default_shortcut_recorded_again(self):
        # Recording the default again needs Super as a modifier in the page's recorder.
        self.brindle.open_main()
        self.record_shortcut("shift+super+v")
        wait_until(lambda: x11.key_grabbed_by_other("v", X.ShiftMask | X.Mod4Mask), 3,
                   "Shift+Super+V to be grabbed again")
        self.brindle.close_main()
        self.prime("epsilon")
        entry = self.zenity()
        keys.shortcut()
        entry.wait_text("epsilon")

    def record_shortcut(self, combo):
        """Records a shortcut in the shortcut row as a user does: a click on the recorder, then the keys."""
        rect = wait_until(lambda: self.brindle.screen_rect("button.shortcut-recorder"), 3, "the shortcut recorder")
        self.brindle.click_at(rect)
        self.brindle.wait_state(lambda s: s["shortcut"]["recording"], "the recorder listening")
        keys.press_keys(combo)
        self.brindle.wait_state(lambda s: not s["shortcut"]["recording"] and s["shortcut"]["state"] == "On",
                                f"the recorder to take {combo} and the shortcut to be on", timeout=5)

    def test_99_quit_from_tray_menu(self):
        self.brindle.close_main()
        self.assertEqual(self.brindle.quit_from_tray(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
