"""Brindle as a user starts and sees it: the real binary on the private desktop, its status icon in the
tray, its main window and overlay on the X server, and its page on the accessibility bus."""

import os
import re
import tempfile
import time


from . import atspi, x11
from .keys import xdotool
from .proc import Gone, Timeout, children_of, process_name, wait_until

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                   "SUMMARY: UndefinedBehaviorSanitizer")
# What the page's controls are called, as a screen reader announces them.
CONTROL_ROLES = ("push button", "toggle button", "check box", "switch", "radio button", "link", "menu item")
# The one sanitizer report that is not Brindle's fault: see tests/e2e/cxx-vptr-recoverable. Its lines (the
# report, its note and its stack) are left out of `sanitizer_reports`; any other report counts.
KNOWN_FALSE_REPORT = re.compile(r"bits/shared_ptr_base\.h:\d+:\d+: runtime error: member call on address "
                                r"0x[0-9a-f]+ which does not point to an object of type '_Sp_counted_base'")
READY_TIMEOUT = float(os.environ.get("BRINDLE_E2E_READY_TIMEOUT", "90"))


def default_binary():
    return os.environ.get("BRINDLE_BIN") or os.path.join(REPO, "build", "e2e", "brindle")


class Brindle:
    def __init__(self, processes, log_dir, binary=None, extra_env=None, name="brindle"):
        self.processes = processes
        self.binary = binary or default_binary()
        self.scratch = log_dir
        # The output is kept beside the other evidence of the run, so it outlives the private desktop.
        artifacts = os.environ.get("BRINDLE_E2E_ARTIFACTS") or os.path.join(REPO, "build", "e2e-evidence")
        os.makedirs(artifacts, exist_ok=True)
        self.log_path = os.path.join(artifacts, f"{name}.log")
        self.extra_env = extra_env or {}
        self.process = None
        self.started_at = None
        self._last_hide_press = 0.0

    # Life cycle ---------------------------------------------------------------------------------------
    def start(self):
        if not os.access(self.binary, os.X_OK):
            raise AssertionError(f"no Brindle binary at {self.binary} (build it first, or set BRINDLE_BIN)")
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0:halt_on_error=1:abort_on_error=0")
        # Only the vptr check is recoverable in the end-to-end build; everything else ends Brindle at once.
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=0")
        # The page keeps its settings in local storage under the data home: a fresh one per run, so no
        # run inherits the switches another left behind.
        env["XDG_DATA_HOME"] = tempfile.mkdtemp(prefix="data-", dir=self.scratch)
        env.update(self.extra_env)
        self._log = open(self.log_path, "wb")
        self.started_at = time.monotonic()
        self.process = self.processes.start([self.binary], stdout=self._log, stderr=self._log, env=env)
        self.pid = self.process.pid
        return self

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def sanitizer_reports(self):
        return [line for line in self.log().splitlines()
                if any(mark in line for mark in SANITIZER_MARKS) and not KNOWN_FALSE_REPORT.search(line)]

    def assert_alive(self):
        if not self.alive():
            raise Gone(f"Brindle exited with {self.process.returncode}; its output:\n{self.log()[-4000:]}")

    def stop(self):
        if self.process is not None:
            self.processes.end(self.process)

    def wait_exit(self, timeout):
        # Waiting for the end: an ended process is the answer here, not a failure.
        return wait_until(lambda: self.process.poll() is not None, timeout, "Brindle to exit") and \
            self.process.returncode

    def web_processes(self):
        """The WebKit helper processes Brindle started (web content, network), as (pid, name)."""
        return [(pid, process_name(pid)) for pid in children_of(self.pid)
                if process_name(pid).startswith("WebKit")]

    def wait_ready(self, timeout=READY_TIMEOUT):
        """Waits until the status icon is embedded in the tray and the main page shows its content, and
        hides the main window again. Returns the seconds from start to the icon and to the page."""
        self.tray_icon(timeout)
        icon_at = time.monotonic() - self.started_at
        self.open_main(timeout)
        page_at = time.monotonic() - self.started_at
        self.close_main()
        return icon_at, page_at

    # Status icon --------------------------------------------------------------------------------------
    def tray_icon(self, timeout=10.0):
        def embedded():
            self.assert_alive()
            icon = x11.tray_icon_of(self.pid)
            return icon if icon is not None and x11.is_viewable(icon) else None
        return wait_until(embedded, timeout, "Brindle's status icon in the tray")

    def tray_title(self):
        return x11.window_name(self.tray_icon())

    def tray_count(self):
        """The clip count the status icon shows (its title; the tooltip carries the same number)."""
        title = self.tray_title() or ""
        return int(title) if title.strip().isdigit() else None

    def wait_tray_count(self, expected, timeout=3.0):
        try:
            return wait_until(lambda: self.tray_count() == expected, timeout, f"the tray count {expected}")
        except Timeout:
            raise AssertionError(f"tray shows {self.tray_title()!r}, expected the count {expected}")

    def click_tray(self, button=1):
        x, y, w, h = x11.geometry(self.tray_icon())
        xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", str(button))
        return (x, y, w, h)

    # Windows ------------------------------------------------------------------------------------------
    def _windows(self):
        """Brindle's two page windows: named "Brindle", not the status icon, not GTK's hidden group
        leader (10 x 10, never mapped) and not a tooltip."""
        icon = x11.tray_icon_of(self.pid)
        found = []
        for window in x11.windows_of_pid(self.pid):
            if icon is not None and window.id == icon.id:
                continue
            if x11.window_name(window) != "Brindle":
                continue
            geo = x11.geometry(window)
            if geo is None or geo[2] <= 20:
                continue
            if any(t.endswith(("TOOLTIP", "POPUP_MENU", "DROPDOWN_MENU", "DIALOG")) for t in x11.window_types(window)):
                continue
            found.append((window, geo))
        return found

    def main_window(self):
        """The main window: at least 520 px wide (its minimum width)."""
        for window, geo in self._windows():
            if geo[2] >= 500:
                return window
        return None

    def overlay_window(self):
        """The overlay: 320 px wide at creation, 360 px wide whenever it is shown."""
        for window, geo in self._windows():
            if geo[2] < 500:
                return window
        return None

    def main_visible(self):
        self.assert_alive()
        window = self.main_window()
        return window is not None and x11.is_viewable(window)

    def overlay_visible(self):
        self.assert_alive()
        window = self.overlay_window()
        return window is not None and x11.is_viewable(window)

    def open_main(self, timeout=10.0):
        """Shows the main window with a left press on the status icon and waits for its page."""
        deadline = time.monotonic() + timeout
        while not self.main_visible():
            # A press within 250 ms of the last hide is ignored by design; wait that out.
            time.sleep(max(0.0, self._last_hide_press + 0.3 - time.monotonic()))
            self.click_tray()
            try:
                wait_until(self.main_visible, 3, "the main window to show")
            except Timeout:
                # A user presses again when nothing happened (right after start the icon may not
                # answer yet); the deadline still bounds it.
                if time.monotonic() >= deadline:
                    raise
        return wait_until(lambda: self._page_with_text(), timeout, "the main page's content")

    def close_main(self, timeout=5.0):
        if self.main_visible():
            self.click_tray()
            self._last_hide_press = time.monotonic()
            wait_until(lambda: not self.main_visible(), timeout, "the main window to hide")

    # Page ---------------------------------------------------------------------------------------------
    def _document_in(self, window):
        app = atspi.app_of_pid(self.pid)
        if app is None or window is None:
            return None
        geo = x11.geometry(window)
        for doc in atspi.documents(app):
            ext = atspi.extents(doc)
            if ext and geo and abs(ext[0] - geo[0]) <= 40 and abs(ext[1] - geo[1]) <= 40:
                return doc
        return None

    def _page_with_text(self):
        self.assert_alive()
        doc = self._document_in(self.main_window())
        return doc if doc is not None and atspi.lines(doc) else None

    def main_page(self):
        return wait_until(self._page_with_text, 5, "the main page on the accessibility bus")

    def overlay_page(self):
        return self._document_in(self.overlay_window())

    def page_lines(self):
        return atspi.lines(self.main_page())

    def wait_page(self, predicate, what, timeout=3.0):
        """Waits until `predicate(lines)` holds for the main page's text lines; returns the lines."""
        seen = []

        def check():
            seen[:] = self.page_lines()
            return predicate(seen)
        try:
            wait_until(check, timeout, what, interval=0.05)
        except Timeout:
            raise AssertionError(f"the main page never showed {what}; it shows {seen!r}")
        return list(seen)

    def control(self, pattern, roles=CONTROL_ROLES, timeout=3.0):
        """The page control whose accessible name matches `pattern` (a regular expression, any case)."""
        regex = re.compile(pattern, re.I)

        def lookup():
            return atspi.find(self.main_page(), lambda n: atspi.role(n) in roles and
                              bool(regex.search(atspi.name(n) or atspi.description(n))))
        try:
            return wait_until(lookup, timeout, f"a control named /{pattern}/")
        except Timeout:
            names = [(atspi.role(n), atspi.name(n)) for n in atspi.walk(self.main_page())
                     if atspi.role(n) in roles]
            raise AssertionError(f"no control named /{pattern}/ on the main page; it has {names!r}")

    def controls(self, pattern, roles=CONTROL_ROLES):
        regex = re.compile(pattern, re.I)
        return atspi.find_all(self.main_page(), lambda n: atspi.role(n) in roles and bool(regex.search(atspi.name(n))))

    def press(self, node):
        """Activates a page control the way a screen reader does."""
        atspi.activate(node)

    def click(self, node):
        """Clicks a control with the pointer at the centre of its on-screen extents."""
        x, y, w, h = atspi.extents(node)
        xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")

    def switch_on(self, node):
        from gi.repository import Atspi
        return atspi.has_state(atspi.fresh(node), Atspi.StateType.CHECKED) or \
            atspi.has_state(node, Atspi.StateType.PRESSED)

    def set_switch(self, pattern, on, timeout=3.0):
        """Turns a page switch (by its name) on or off, unless it already is; waits until it shows it."""
        node = self.control(pattern, roles=("check box", "switch", "toggle button"))
        if self.switch_on(node) != on:
            self.press(node)
            wait_until(lambda: self.switch_on(self.control(pattern, roles=("check box", "switch",
                                                                           "toggle button"))) == on,
                       timeout, f"the switch /{pattern}/ to turn {'on' if on else 'off'}")

    def answer_dialog(self, pattern=r"^(_?OK|_?Yes|Clear|Confirm)", timeout=5.0):
        """Presses the button of Brindle's native dialog whose name matches `pattern`."""
        regex = re.compile(pattern, re.I)

        def button():
            app = atspi.app_of_pid(self.pid)
            for frame in atspi.frames(app):
                if atspi.role(frame) in ("dialog", "alert") or atspi.find(frame, lambda n: atspi.role(n) == "alert"):
                    found = atspi.find(frame, lambda n: atspi.role(n) == "push button" and
                                       bool(regex.search(atspi.name(n))))
                    if found:
                        return found
            return None
        atspi.activate(wait_until(button, timeout, "Brindle's native dialog"))

    def menu_item(self, caption, timeout=5.0):
        def lookup():
            app = atspi.app_of_pid(self.pid)
            return atspi.find(atspi.fresh(app), lambda n: atspi.role(n) in ("menu item", "check menu item") and
                              atspi.name(n) == caption and bool(atspi.extents(n)) and atspi.extents(n)[2] > 0)
        return wait_until(lookup, timeout, f"the menu item {caption!r}")

    def quit_from_tray(self, timeout=10.0):
        """Right-clicks the status icon, clicks "Quit Brindle" and returns the exit code."""
        self.click_tray(button=3)
        item = self.menu_item("Quit Brindle")
        x, y, w, h = atspi.extents(item)
        xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        return self.wait_exit(timeout)
