"""Real applications that receive Brindle's pastes: a zenity entry dialog, mousepad, xterm, and a small
GTK window that takes an image from the clipboard. Each is started and ended by pid, and its content is
read the way a user would see it (its own output, a saved file, the accessibility tree)."""

import os
import subprocess
import sys
import time

from . import atspi, x11
from .keys import press_keys, xdotool
from .proc import Timeout, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


class Target:
    """A started application with one top-level window that gets the keyboard focus."""

    def __init__(self, processes, argv, **popen):
        self.processes = processes
        self.process = processes.start(argv, **popen)
        self.pid = self.process.pid
        self.window = wait_until(self._find_window, 15, f"the window of {argv[0]}")

    def _find_window(self):
        if self.process.poll() is not None:
            raise AssertionError(f"{self.process.args[0]} exited with {self.process.returncode}")
        for window in x11.windows_of_pid(self.pid):
            geo = x11.geometry(window)
            if x11.is_viewable(window) and geo and geo[2] > 50:
                return window
        return None

    def focus(self):
        """Gives the window the keyboard focus, as a click on it would, and waits until it has it."""
        xdotool("windowactivate", "--sync", str(self.window.id))
        wait_until(lambda: self._has_focus(), 5, f"{self.process.args[0]} to have the keyboard focus")
        return self

    def _has_focus(self):
        focus = x11.focused_window_id()
        return focus == self.window.id or any(w.id == focus for w in x11.all_windows(self.window))

    def accessible(self):
        return wait_until(lambda: atspi.app_of_pid(self.pid), 10, f"{self.process.args[0]} on the accessibility bus")

    def text_node(self):
        """The focused text element on the accessibility bus."""
        return wait_until(lambda: atspi.focused_text(self.accessible()), 5, "a focused text element")

    def text(self):
        return atspi.own_text(self.text_node())

    def wait_text(self, expected, timeout=4.0):
        """Waits until the focused text element holds exactly `expected`; returns what it holds."""
        try:
            return wait_until(lambda: self.text() == expected, timeout, f"the text {expected!r}") and expected
        except Timeout:
            raise AssertionError(f"expected {expected!r} in {self.process.args[0]}, it holds {self.text()!r}")

    def caret(self):
        return atspi.caret_rect(self.text_node())

    def stop(self):
        self.processes.end(self.process)

    def stopped(self):
        return self.process.poll() is not None


class ZenityEntry(Target):
    """`zenity --entry`: prints the entry's text when Return is pressed and exits."""

    def __init__(self, processes, title="Paste here"):
        super().__init__(processes, ["zenity", "--entry", "--title", title, "--text", title],
                         stdout=subprocess.PIPE)

    def finish(self, timeout=5.0):
        """Presses Return and returns what zenity printed (the entry's text)."""
        press_keys("Return")
        try:
            out, _ = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired as error:
            raise Timeout("zenity did not end on Return") from error
        self.processes.forget(self.process)
        return out.decode("utf-8", "replace").rstrip("\n")


class Mousepad(Target):
    """mousepad on a file of its own; GTK text views have undo here, unlike GTK entries."""

    def __init__(self, processes, path):
        open(path, "w").close()
        self.path = path
        super().__init__(processes, ["mousepad", "--disable-server", path])

    def saved_text(self, timeout=5.0):
        """Saves with Ctrl+S and returns the file's content."""
        before = os.stat(self.path).st_mtime_ns
        press_keys("ctrl+s")
        wait_until(lambda: os.stat(self.path).st_mtime_ns != before or os.path.getsize(self.path) > 0,
                   timeout, "mousepad to save its file")
        time.sleep(0.1)
        with open(self.path, encoding="utf-8", errors="replace") as saved:
            return saved.read()


class Xterm(Target):
    """xterm running a raw-mode reader that logs every byte the terminal sends to its program."""

    READER = ("import os, sys, tty; tty.setraw(0); log = open(sys.argv[1], 'ab', 0)\n"
              "while True:\n    log.write(os.read(0, 4096))\n")

    def __init__(self, processes, log_path):
        open(log_path, "wb").close()
        self.log_path = log_path
        super().__init__(processes, ["xterm", "-geometry", "80x10+300+300", "-e", sys.executable, "-c",
                                     self.READER, log_path])

    def received(self):
        with open(self.log_path, "rb") as log:
            return log.read()


class ImageTarget(Target):
    """A GTK window that, on Ctrl+V, takes the clipboard's image/png and writes it to a file."""

    def __init__(self, processes, out_path):
        self.out_path = out_path
        super().__init__(processes, [sys.executable, os.path.join(os.path.dirname(HERE), "gtk_image_target.py"),
                                     out_path])

    def pasted(self, timeout=5.0):
        wait_until(lambda: os.path.exists(self.out_path) and os.path.getsize(self.out_path) > 0,
                   timeout, "the image target to receive an image")
        time.sleep(0.05)
        with open(self.out_path, "rb") as image:
            return image.read()
