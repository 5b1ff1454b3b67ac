"""The shared frame of the end-to-end test groups: one Brindle run per group, started as a user starts it,
and the steps every scenario needs (copying clips and seeing them arrive, a target with the focus)."""

import os
import re
import sys
import time
import unittest

from . import images, keys, screen, x11
from .brindle import REPO, Brindle
from .clipboard import Clipboard, scratch_dir
from .proc import Processes, wait_until
from .targets import ImageTarget, Mousepad, Xterm, ZenityEntry


ARTIFACTS = os.environ.get("BRINDLE_E2E_ARTIFACTS") or os.path.join(REPO, "build", "e2e-evidence")


def position(lines, word):
    """Index of the first page line that holds `word` as a whole word, or None."""
    pattern = re.compile(rf"(?<![\w-]){re.escape(word)}(?![\w-])")
    for index, line in enumerate(lines):
        if pattern.search(line):
            return index
    return None


def in_order(lines, words):
    """Whether every word is on the page and they appear in the given order (newest first)."""
    found = [position(lines, word) for word in words]
    return all(p is not None for p in found) and found == sorted(found)


class BrindleCase(unittest.TestCase):
    """Starts Brindle once for the class; every test gets fresh targets, ended after it."""

    brindle_env = {}

    @classmethod
    def setUpClass(cls):
        cls.processes = Processes()
        cls.scratch = scratch_dir()
        cls.clipboard = Clipboard(cls.processes, cls.scratch)
        cls.brindle = Brindle(cls.processes, cls.scratch, extra_env=cls.brindle_env, name=cls.__name__).start()
        try:
            cls.startup_seconds = cls.brindle.wait_ready()
        except BaseException:
            print(f"--- Brindle output (last lines; all of it in {cls.brindle.log_path}) ---\n"
                  f"{cls.brindle.log()[-4000:]}", file=sys.stderr)
            cls.processes.end_all()
            raise
        cls.seed = 100

    @classmethod
    def tearDownClass(cls):
        cls.processes.end_all()
        reports = cls.brindle.sanitizer_reports()
        if reports:
            raise AssertionError("sanitizer reports in Brindle's output:\n" + "\n".join(reports[:40]))

    def setUp(self):
        keys.all_up()
        self.brindle.assert_alive()
        self.targets = Processes()

    def tearDown(self):
        try:
            result = self._outcome.result
            failed = any(test is self for test, _ in result.errors + result.failures)
        except AttributeError:
            failed = False
        if failed:
            # Before anything is cleaned up, so the screenshot shows the desktop as the test left it.
            print(f"\n--- Brindle output (last lines), {self.id()} ---\n{self.brindle.log()[-3000:]}",
                  file=sys.stderr)
            self.keep_evidence()
        keys.all_up()
        self.targets.end_all()
        if self.brindle.alive():
            self.brindle.close_main()

    def keep_evidence(self):
        """A screenshot of the desktop and Brindle's whole output, kept where a failed run can be read."""
        os.makedirs(ARTIFACTS, exist_ok=True)
        try:
            shot = screen.screenshot(os.path.join(ARTIFACTS, f"{self.id()}.png"))
            with open(os.path.join(ARTIFACTS, f"{self.id()}.log"), "w") as log:
                log.write(self.brindle.log())
            print(f"evidence: {shot} and the .log beside it", file=sys.stderr)
        except AssertionError as failure:
            print(f"no screenshot: {failure}", file=sys.stderr)

    # Steps ------------------------------------------------------------------------------------------
    def copy_and_see(self, *words, timeout=3.0):
        """Copies each word with xclip and waits until the main page lists it first (newest). The main
        window stays open while copying, as a user watching it would have it."""
        self.brindle.open_main()
        for word in words:
            self.clipboard.copy(word)
            self.brindle.wait_page(lambda lines, w=word: position(lines, w) is not None and
                                   all(position(lines, other) is None or position(lines, other) > position(lines, w)
                                       for other in words if other != w),
                                   f"{word!r} at the top of the history", timeout)
        return self.brindle.page_lines()

    def prime(self, *words):
        """Makes `words` the newest clips, the first word oldest, and hides the main window again."""
        self.copy_and_see(*words)
        self.brindle.close_main()

    def user_image(self, width=40, height=30):
        """Puts a PNG on the clipboard that the history does not record (image history is off): the
        user's own clipboard content that every paste must give back."""
        type(self).seed += 1
        data = images.png(width, height, seed=self.seed)
        self.clipboard.copy(data, "image/png")
        # One poll period, so the watcher has seen (and skipped) it before the paste reads it.
        time.sleep(0.7)
        return data

    def wait_clipboard(self, data, target="image/png", timeout=3.0):
        seen = []

        def check():
            seen[:] = [self.clipboard.read(target)]
            return seen[0] == data
        try:
            wait_until(check, timeout, "the clipboard to hold the user's content again", interval=0.1)
        except AssertionError:
            got = seen[0] if seen else None
            raise AssertionError(f"the clipboard holds {describe(got)} under {target}, expected {describe(data)}")

    def zenity(self):
        return ZenityEntry(self.targets).focus()

    def mousepad(self):
        return Mousepad(self.targets, os.path.join(self.scratch, f"mousepad-{time.monotonic_ns()}.txt")).focus()

    def xterm(self):
        return Xterm(self.targets, os.path.join(self.scratch, f"xterm-{time.monotonic_ns()}.log")).focus()

    def image_target(self):
        return ImageTarget(self.targets, os.path.join(self.scratch, f"image-{time.monotonic_ns()}.png")).focus()

    def wait_overlay(self, visible, timeout=3.0):
        return wait_until(lambda: self.brindle.overlay_visible() == visible, timeout,
                          f"the overlay to {'show' if visible else 'hide'}", interval=0.005)


def describe(data):
    if data is None:
        return "nothing"
    if len(data) > 40:
        return f"{len(data)} bytes starting {data[:12]!r}"
    return repr(data)


def screen_size():
    screen = x11.connection().screen()
    return screen.width_in_pixels, screen.height_in_pixels
