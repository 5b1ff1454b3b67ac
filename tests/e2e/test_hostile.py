"""Hostile conditions, each bounded in time: an owner that never answers, bytes that are not UTF-8, an
image over the size limit, bursts of copies, shortcut presses and page commands, and a target that stops
in the middle of a paste. Brindle must stay responsive, lose nothing but what its poll period merges, and
end cleanly (code 0, no sanitizer report) at the end."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import images, keys, procstat  # noqa: E402
from harness.brindle import SWITCHES  # noqa: E402
from harness.case import BrindleCase, position  # noqa: E402
from harness.proc import end_process, wait_until  # noqa: E402

HARNESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "harness")


class Hostile(BrindleCase):
    def test_01_stalled_owner_then_twenty_copies(self):
        self.assertEqual(self.brindle.tray_count(), 0)
        self.clipboard.stall()
        time.sleep(1.0)
        start = time.monotonic()
        for i in range(20):
            time.sleep(max(0.0, start + 0.5 * i - time.monotonic()))
            self.clipboard.copy(f"steady-{i}")
        time.sleep(1.2)
        count = self.brindle.tray_count()
        self.assertIsNotNone(count, f"tray title {self.brindle.tray_title()!r}")
        self.assertGreaterEqual(count, 18, "copies after a stalled owner were lost")
        lines = self.brindle.open_main() and self.brindle.page_lines()
        self.assertEqual(position(lines, "steady-19"), min(p for p in (position(lines, f"steady-{i}")
                                                                        for i in range(20)) if p is not None))

    def test_02_invalid_utf8_kept_as_replacement(self):
        self.brindle.open_main()
        self.clipboard.copy(b"caf\xc3\xa9 \xff\xfe bytes")
        lines = self.brindle.wait_page(lambda lines: any("caf\u00e9" in l and "bytes" in l for l in lines),
                                       "the text with invalid bytes")
        line = next(l for l in lines if "caf\u00e9" in l and "bytes" in l)
        self.assertIn("\ufffd", line, f"invalid bytes not shown as U+FFFD: {line!r}")

    def test_03_oversized_png_refused(self):
        self.brindle.open_main()
        self.brindle.set_switch("images", True)
        try:
            count = self.brindle.tray_count()
            peak_before = procstat.peak_rss_mb(self.brindle.pid)
            huge = images.png_of_about(10 << 20, seed=11)
            self.assertGreater(len(huge), 8 << 20)
            self.clipboard.copy(huge, "image/png", timeout=10)
            time.sleep(1.5)
            self.brindle.assert_alive()
            self.assertEqual(self.brindle.tray_count(), count, "an image over 8 MiB was recorded")
            growth = procstat.peak_rss_mb(self.brindle.pid) - peak_before
            print(f"\n[figure] peak RSS growth while refusing a {len(huge) >> 20} MB PNG: {growth:.1f} MB",
                  file=sys.stderr)
            self.assertLess(growth, 48, "refusing the oversized image cost far more memory than the image")
            # Refusing it leaves the watcher working: the next copy is recorded.
            self.clipboard.copy("after-huge")
            self.brindle.wait_page(lambda lines: position(lines, "after-huge") is not None, "the next copy")
        finally:
            self.brindle.set_switch("images", False)

    def test_04_burst_of_copies(self):
        self.brindle.open_main()
        burst = self.processes.start([sys.executable, os.path.join(HARNESS, "burst_owner.py"), "200", "0.01",
                                      "burst"], stdout=subprocess.PIPE)
        try:
            line = wait_until(lambda: burst.stdout.readline(), 10, "the burst of 200 copies")
            self.assertEqual(line.strip(), b"done")
            lines = self.brindle.wait_page(lambda lines: position(lines, "burst-199") is not None,
                                           "the last copy of the burst", timeout=3)
            kept = [i for i in range(200) if position(lines, f"burst-{i}") is not None]
            print(f"\n[figure] 200 copies in 2 s: {len(kept)} recorded ({kept})", file=sys.stderr)
            # Four polls of 500 ms fall into two seconds; each takes what is on the clipboard then.
            self.assertGreaterEqual(len(kept), 3)
            self.assertEqual(position(lines, "burst-199"), min(position(lines, f"burst-{i}") for i in kept))
        finally:
            self.processes.end(burst)

    def test_05_storm_of_shortcut_presses(self):
        self.prime("storm-a", "storm-b", "storm-c")
        user = self.user_image()
        entry = self.zenity()
        keys.hold(*keys.SHORTCUT_MODIFIERS)
        try:
            keys.xdotool("key", "--delay", "2", *(["v"] * 500), timeout=60)
        finally:
            keys.release(*reversed(keys.SHORTCUT_MODIFIERS))
        self.wait_overlay(False, timeout=5)
        # The clipboard holds the user's content between pastes too, so it is checked once the entry has
        # received the session's paste (a paste may still be on its way when the overlay goes).
        try:
            pasted = wait_until(entry.text, 5, "the entry to receive a paste")
        except AssertionError:
            self.fail("500 presses pasted nothing")
        print(f"\n[figure] after 500 presses the entry holds {pasted!r}", file=sys.stderr)
        self.wait_clipboard(user, timeout=5)
        self.brindle.assert_alive()
        entry.stop()
        self.copy_and_see("after-storm")

    def test_06_storm_of_page_commands(self):
        self.brindle.open_main()
        self.assertFalse(self.brindle.switch_on("images"))
        # A thousand clicks on the switch's check box, each in a task of its own as fast as the page takes
        # them: each runs the page's own handler and sends its command while earlier answers come back.
        # Each click must flip what the switch shows, whatever answers arrived since the last one.
        storm = self.brindle.page(f"""
            const box = document.querySelector({json.dumps(SWITCHES["images"])});
            let shown = box.checked, unflipped = 0;
            for (let i = 0; i < 1000; i++) {{
                box.click();
                if (box.checked === shown) unflipped++;
                shown = box.checked;
                await new Promise((resolve) => setTimeout(resolve, 0));
            }}
            return {{ clicks: 1000, unflipped }};""", timeout=60)
        self.assertEqual(storm, {"clicks": 1000, "unflipped": 0},
                         "clicks that asked for the value already asked for (the switch showed an older state)")
        # An even number of toggles ends where it began, once the page has caught up with every answer:
        # off, and staying off for a second.
        settled = []

        def off_for_a_second():
            if self.brindle.switch_on("images"):
                settled.clear()
                return False
            settled.append(time.monotonic())
            return settled[-1] - settled[0] >= 1.0
        wait_until(off_for_a_second, 20, "the switch to settle off", interval=0.1)
        self.brindle.close_main()
        self.brindle.open_main()
        state = self.brindle.page_state()
        self.assertFalse(state["switches"]["images"], "the page ended with image history on")
        self.assertFalse(state["native"]["images"], "the native side ended with image history on")
        count = self.brindle.tray_count()
        self.clipboard.copy(images.png(20, 20, seed=99), "image/png")
        time.sleep(1.2)
        self.assertEqual(self.brindle.tray_count(), count, "an image was recorded with image history off")
        self.copy_and_see("after-commands")

    def test_07_target_stops_during_paste(self):
        self.prime("stop-a", "stop-b", "stop-c")
        user = self.user_image()
        entry = self.zenity()
        keys.hold(*keys.SHORTCUT_MODIFIERS)
        try:
            keys.xdotool("keydown", "v")
            os.kill(entry.pid, signal.SIGSTOP)
            time.sleep(0.1)
            keys.xdotool("keyup", "v")
        finally:
            keys.release(*reversed(keys.SHORTCUT_MODIFIERS))
        try:
            self.wait_clipboard(user, timeout=4)
            # Responsive meanwhile: a copy still reaches the page.
            self.copy_and_see("while-stopped", timeout=4)
        finally:
            os.kill(entry.pid, signal.SIGCONT)
        end_process(entry.process)

    def test_99_quit_and_sanitizers(self):
        self.brindle.close_main()
        self.assertEqual(self.brindle.quit_from_tray(), 0)
        self.assertEqual(self.brindle.sanitizer_reports(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
