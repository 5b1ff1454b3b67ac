"""The clipboard as other programs use it while Brindle runs: large copies stay pasteable by everyone,
copies made in quick succession are each recorded, a target that reads late still gets the clip, the
user's clipboard comes back with every type it had, and what a password manager copies is never recorded."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import keys  # noqa: E402
from harness.case import BrindleCase, position  # noqa: E402
from harness.proc import wait_until  # noqa: E402
from harness.targets import Target  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HARNESS = os.path.join(HERE, "harness")


class ClipboardOwners(BrindleCase):
    def typed_copy(self, offers):
        """Copies one selection offered under several types at once ({type: text})."""
        paths = []
        for name, data in offers.items():
            path = os.path.join(self.scratch, f"offer-{len(paths)}-{time.monotonic_ns()}")
            with open(path, "wb") as out:
                out.write(data.encode())
            paths.append(f"{name}={path}")
        owner = self.processes.start([sys.executable, os.path.join(HARNESS, "typed_owner.py"), *paths],
                                     stdout=subprocess.PIPE)
        line = wait_until(lambda: owner.stdout.readline(), 5, "the typed owner to own the clipboard")
        self.assertEqual(line.strip(), b"ready")
        return owner

    def test_01_large_copies_stay_pasteable(self):
        count = self.brindle.tray_count()
        for size in (1 << 20, 8 << 20):
            text = (b"0123456789abcdef" * (size // 16))[:size]
            self.clipboard.copy(text, timeout=10)
            time.sleep(1.0)  # Brindle has looked at it and left it out
            started = time.monotonic()
            pasted = self.clipboard.read(timeout=10)
            self.assertEqual(len(pasted or b""), size, f"a {size >> 20} MB copy was not pasteable while Brindle ran")
            self.assertTrue(pasted == text)
            print(f"\n[figure] {size >> 20} MB copy pasted by another client in "
                  f"{1000 * (time.monotonic() - started):.0f} ms", file=sys.stderr)
            self.brindle.assert_alive()
        self.assertEqual(self.brindle.tray_count(), count, "a text over the limit was recorded")
        self.copy_and_see("after-large")

    def test_02_copies_50_ms_apart_are_each_recorded(self):
        self.brindle.close_main()
        burst = self.processes.start([sys.executable, os.path.join(HARNESS, "burst_owner.py"), "40", "0.05",
                                      "quick"], stdout=subprocess.PIPE)
        try:
            self.assertEqual(wait_until(lambda: burst.stdout.readline(), 10, "the burst").strip(), b"done")
            fetched = wait_until(lambda: burst.stdout.readline(), 5, "the burst's count").split()
            self.brindle.open_main()
            lines = self.brindle.wait_page(lambda lines: position(lines, "quick-39") is not None,
                                           "the last copy of the burst")
            print(f"\n[figure] 40 copies 50 ms apart: {fetched[1].decode()} fetched", file=sys.stderr)
            # The history keeps the 20 newest: the last 20 copies, newest first, none missing.
            self.assertEqual([position(lines, f"quick-{i}") for i in range(39, 19, -1)], list(range(20)))
            self.assertGreaterEqual(int(fetched[1]), 38)
        finally:
            self.processes.end(burst)

    def test_03_a_target_that_reads_late_gets_the_clip(self):
        self.prime("late-clip")
        user = self.user_image()
        target = Target(self.targets, [sys.executable, os.path.join(HERE, "late_text_target.py"), "150"],
                        stdout=subprocess.PIPE).focus()
        keys.shortcut()
        line = wait_until(lambda: target.process.stdout.readline(), 5, "the late target to read the clipboard")
        self.assertEqual(line.strip().decode(), repr("late-clip"), "the target got the user's old clipboard")
        self.wait_clipboard(user)

    def test_04_the_clipboard_comes_back_whole(self):
        html, rtf = "<b>bold</b> words", "{\\rtf1 {\\b bold} words}"
        self.prime("plain-clip")
        # Formatted content without a plain text is not recorded, so the paste takes the newest clip; with
        # its text it is recorded, and the paste of that same text must still give the formatting back.
        for offers, pasted in (({"text/html": html, "application/rtf": rtf}, "plain-clip"),
                               ({"UTF8_STRING": "bold words", "text/html": html, "application/rtf": rtf},
                                "bold words")):
            owner = self.typed_copy(offers)
            time.sleep(0.7)
            entry = self.zenity()
            keys.shortcut()
            entry.wait_text(pasted)
            wait_until(lambda: self.clipboard.read("text/html") == html.encode(), 3,
                       f"the formatted text back on the clipboard after pasting {pasted!r}")
            self.assertEqual(self.clipboard.read("application/rtf"), rtf.encode())
            entry.stop()
            self.processes.end(owner)

    def test_05_a_password_managers_copy_is_not_recorded(self):
        self.copy_and_see("before-secret")
        owner = self.typed_copy({"UTF8_STRING": "hunter2-secret", "x-kde-passwordManagerHint": "secret"})
        time.sleep(1.2)
        self.assertIsNone(position(self.brindle.page_lines(), "hunter2-secret"), "a password was recorded")
        self.processes.end(owner)
        self.copy_and_see("after-secret")
