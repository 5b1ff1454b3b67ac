"""The page's paste button on a real desktop: the main window opened from the status icon while an
application had the focus pastes into that application, not into Brindle's own page; when that
application has closed meanwhile, the button pastes nowhere and the page says why."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.brindle import NATIVE_CALL  # noqa: E402
from harness.case import BrindleCase  # noqa: E402
from harness.proc import wait_until  # noqa: E402

PASTE_BUTTON = "Paste newest clip"


class PagePaste(BrindleCase):
    def open_main_from(self, target):
        """Opens the main window with a press on the status icon while `target` has the focus."""
        target.focus()
        self.brindle.open_main()

    def test_01_paste_button_pastes_into_the_window_the_user_was_in(self):
        self.prime("alpha", "beta", "gamma")
        entry = self.zenity()
        self.open_main_from(entry)
        self.brindle.click_page_button(PASTE_BUTTON)
        entry.wait_text("gamma")
        wait_until(lambda: not self.brindle.main_visible(), 3, "the main window to hide")
        self.assertEqual(entry.finish(), "gamma")

    def test_02_paste_button_with_that_window_closed_answers_an_error(self):
        self.prime("alpha", "beta")
        entry = self.zenity()
        self.open_main_from(entry)
        entry.stop()
        wait_until(lambda: entry.stopped(), 5, "the entry to close")
        # The page's own call, so its answer can be read: an error, and nothing pasted.
        answer = self.brindle.page(f"""
            try {{ await {NATIVE_CALL}('trigger_cycle', {{}}); return {{ ok: true }}; }}
            catch (failure) {{ return {{ ok: false, error: failure.message }}; }}""")
        self.assertFalse(answer["ok"], f"trigger_cycle pasted with its window gone: {answer!r}")
        self.assertIn("has closed", answer["error"])
        self.assertTrue(self.brindle.main_visible(), "the main window hid, so its error cannot be seen")
        state = self.brindle.page_state()
        self.assertNotIn("Inserted", state["status"], f"the status claims a paste: {state['status']!r}")
        # The button shows the same answer on the page.
        self.brindle.click_page_button(PASTE_BUTTON)
        errors = "return [...document.querySelectorAll('.error-line')].map((p) => p.textContent);"
        seen = []

        def shown():
            seen[:] = self.brindle.page(errors)
            return any("has closed" in line for line in seen)
        try:
            wait_until(shown, 3, "the error on the page", interval=0.1)
        except AssertionError:
            raise AssertionError(f"the page shows no error of the closed window; its errors: {seen!r}")

if __name__ == "__main__":
    unittest.main()
