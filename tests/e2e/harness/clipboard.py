"""The CLIPBOARD selection as other applications use it: xclip owns what the test copies and reads it back."""

import os
import sys
import tempfile

from . import x11
from .proc import Timeout, run, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))


class Clipboard:
    """Copies with `xclip -quiet` (which stays in the foreground, so its pid is known) and reads with
    `xclip -o`. Each copy's xclip lives until another client takes the selection; `processes` ends it."""

    def __init__(self, processes, scratch):
        self.processes = processes
        self.scratch = scratch
        self._owners = []
        self._count = 0

    def copy(self, data, target="UTF8_STRING", timeout=5.0):
        """Puts `data` (bytes or str) on the clipboard under `target` and waits until xclip owns it."""
        if isinstance(data, str):
            data = data.encode()
        self._count += 1
        path = os.path.join(self.scratch, f"copy-{self._count}")
        with open(path, "wb") as out:
            out.write(data)
        before = x11.clipboard_owner()
        with open(path, "rb") as source:
            owner = self.processes.start(
                ["xclip", "-selection", "clipboard", "-quiet", "-t", target, "-i"], stdin=source)
        self._owners.append(owner)
        wait_until(lambda: x11.clipboard_owner() not in (0, before) or owner.poll() is not None,
                   timeout, f"xclip to own the clipboard ({len(data)} bytes of {target})", interval=0.005)
        if owner.poll() is not None:
            raise AssertionError(f"xclip exited with {owner.returncode} before owning the clipboard")
        self._reap()
        return owner

    def _reap(self):
        # xclip ends by itself once another client takes the selection; forget those that did.
        for owner in list(self._owners):
            if owner.poll() is not None:
                self._owners.remove(owner)
                self.processes.forget(owner)

    def read(self, target="UTF8_STRING", timeout=3.0):
        """The clipboard's content under `target` as bytes, or None when nobody offers it."""
        try:
            return run(["xclip", "-selection", "clipboard", "-o", "-t", target], timeout=timeout)
        except AssertionError as failure:
            if isinstance(failure, Timeout):
                raise
            return None

    def read_text(self, timeout=3.0):
        data = self.read("UTF8_STRING", timeout)
        return None if data is None else data.decode("utf-8", "replace")

    def stall(self):
        """Starts an owner that takes the clipboard and never answers a conversion; returns its process."""
        before = x11.clipboard_owner()
        stalled = self.processes.start([sys.executable, os.path.join(HERE, "stalled_owner.py")])
        wait_until(lambda: x11.clipboard_owner() != before, 5, "the stalled owner to take the clipboard")
        return stalled


def scratch_dir():
    return tempfile.mkdtemp(prefix="brindle-e2e-", dir=os.environ.get("XDG_RUNTIME_DIR"))
