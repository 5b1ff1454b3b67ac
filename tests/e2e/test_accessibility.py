"""Brindle on the accessibility bus: its main page read as a screen reader reads it, the desktop's
assistive-technology switch turned on by "Request access", and the accessibility bus going away and coming
back while Brindle runs. The bus restart comes last: the harness's own AT-SPI client cannot follow it."""

import os
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import atspi, keys, x11  # noqa: E402
from harness.brindle import NATIVE_CALL, Brindle  # noqa: E402
from harness.case import BrindleCase, position  # noqa: E402
from harness.proc import Processes, end_process, wait_until  # noqa: E402
from harness.targets import ZenityEntry  # noqa: E402

CARET_GONE = "Brindle cannot find the text caret"
CARET_BACK = "Brindle finds the text caret again."
SWITCHED_ON = "Assistive technologies are switched on"
# Startups under the sanitizers with GTK's accessibility bridge on, each read over the bus once.
STARTS = int(os.environ.get("BRINDLE_E2E_A11Y_STARTS", "20"))


def gdbus(*args):
    return subprocess.run(["gdbus", "call", "--session", *args], capture_output=True, text=True, timeout=10)


def assistive_technologies_on():
    out = gdbus("--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled")
    return out.returncode == 0 and "true" in out.stdout


def bus_launcher_pid():
    """The process that owns org.a11y.Bus on the session bus, or None while nobody does."""
    owner = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                  "org.freedesktop.DBus.GetNameOwner", "org.a11y.Bus")
    if owner.returncode != 0:
        return None
    name = owner.stdout.strip().strip("(),'")
    pid = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
    return int(pid.stdout.strip().strip("(),").split()[-1]) if pid.returncode == 0 else None


def main_document(pid):
    """The main page's document on the accessibility bus, below Brindle's own application."""
    def found():
        app = atspi.app_of_pid(pid)
        if app is None:
            return None
        for frame in atspi.frames(app):
            if atspi.name(frame) == "Brindle" and atspi.has_state(frame, Atspi.StateType.SHOWING):
                documents = atspi.find_all(frame, lambda n: atspi.role(n) == "document web", max_depth=12)
                if documents:
                    return documents[0]
        return None
    return wait_until(found, 15, "the main page's document on the accessibility bus", interval=0.2)


def controls(document, roles):
    return [n for n in atspi.walk(atspi.fresh(document)) if atspi.role(n) in roles]


class Accessibility(BrindleCase):
    def test_01_main_page_reads_on_the_bus(self):
        self.copy_and_see("reader-visible-clip")
        document = main_document(self.brindle.pid)
        wait_until(lambda: any("reader-visible-clip" in line for line in atspi.lines(atspi.fresh(document))), 5,
                   "the clip's text on the accessibility bus")
        buttons = [atspi.name(n) for n in controls(document, ("push button", "button", "toggle button"))]
        self.assertIn("Paste newest clip", buttons, f"buttons on the bus: {buttons!r}")
        state = self.brindle.page_state()
        self.assertTrue(any(state["status"].strip() in line for line in atspi.lines(document)),
                        f"the status line {state['status']!r} is not on the bus")

        def switch(label):
            for node in controls(document, ("check box", "switch", "toggle button")):
                if label in atspi.name(node):
                    return node
            return None
        images = wait_until(lambda: switch(state["labels"]["images"]), 5, "the images switch on the bus")
        self.assertFalse(atspi.has_state(images, Atspi.StateType.CHECKED))
        self.brindle.set_switch("images", True)
        try:
            wait_until(lambda: atspi.has_state(atspi.fresh(switch(state["labels"]["images"])),
                                               Atspi.StateType.CHECKED), 5, "the switch to read checked")
        finally:
            self.brindle.set_switch("images", False)

    def test_02_request_access_turns_on_assistive_technologies(self):
        gdbus("--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
              "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<false>")
        self.assertFalse(assistive_technologies_on())
        self.brindle.open_main()
        snapshot = self.brindle.page(f"return await {NATIVE_CALL}('request_accessibility_permission', {{}});")
        self.assertTrue(snapshot["lastStatus"].startswith(SWITCHED_ON), snapshot["lastStatus"])
        self.assertTrue(assistive_technologies_on(), "IsEnabled is still false")


class RepeatedStarts(unittest.TestCase):
    """GTK's accessibility bridge and the accessibility helper from the first moment, many times over."""

    def test_starts_stay_clean(self):
        processes = Processes()
        self.addCleanup(processes.end_all)
        scratch = os.path.join(os.environ.get("BRINDLE_E2E_ARTIFACTS", "/tmp"), "starts")
        os.makedirs(scratch, exist_ok=True)
        for run in range(STARTS):
            brindle = Brindle(processes, scratch, name=f"start-{run}").start()
            brindle.tray_icon(60)
            brindle.open_main(60)
            main_document(brindle.pid)
            brindle.stop()
            reports = brindle.sanitizer_reports()
            self.assertEqual(reports, [], f"start {run}: sanitizer reports in {brindle.log_path}")


class WithoutTheBus(BrindleCase):
    """Runs last (the classes run in name order): the harness's own AT-SPI client stays on the old bus."""

    def test_bus_goes_and_comes_back(self):
        # The session bus starts a new accessibility bus whenever a program asks for it, so for as long as
        # the bus is to stay away, every launcher that appears is ended at once.
        keeping_away = threading.Event()
        keeping_away.set()

        def keep_away():
            while keeping_away.is_set():
                launcher = bus_launcher_pid()
                if launcher is not None:
                    try:
                        os.kill(launcher, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
                time.sleep(0.05)
        keeper = threading.Thread(target=keep_away, daemon=True)
        self.assertIsNotNone(bus_launcher_pid())
        keeper.start()
        try:
            wait_until(lambda: bus_launcher_pid() is None, 10, "the accessibility bus to go")
            self.brindle.open_main()
            self.brindle.wait_state(lambda s: CARET_GONE in s["status"], "the caret to be reported lost",
                                    timeout=5)

            # Without a bus, copies are recorded and the shortcut pastes (at the overlay's fallback place).
            # The target keeps its accessibility bridge off, which would only wait for a bus that is kept away.
            self.copy_and_see("copied-without-bus")
            self.brindle.close_main()
            os.environ["NO_AT_BRIDGE"] = "1"
            try:
                entry = self.zenity()
            finally:
                os.environ["NO_AT_BRIDGE"] = "0"
            keys.shortcut()
            time.sleep(1.0)
            self.assertEqual(entry.finish(), "copied-without-bus")
        finally:
            keeping_away.clear()
            keeper.join()

        # A new bus: Brindle finds it by itself, and the caret of an application on it comes back.
        new_bus = Processes()
        self.addCleanup(new_bus.end_all)
        if bus_launcher_pid() is None:
            new_bus.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        wait_until(lambda: bus_launcher_pid() is not None, 10, "the new accessibility bus")
        self.brindle.open_main()
        self.brindle.wait_state(lambda s: CARET_BACK in s["status"], "the caret to be reported back", timeout=10)
        self.brindle.close_main()
        entry = self.zenity()
        # Away from the middle of the screen, where the overlay's fallback place is.
        subprocess.run(["xdotool", "windowmove", "--sync", str(entry.window.id), "40", "40"], timeout=10)
        entry.focus()
        keys.type_text("here ")
        time.sleep(0.5)
        keys.hold(*keys.SHORTCUT_MODIFIERS)
        try:
            keys.tap("v")
            self.wait_overlay(True)
            left, top, _, _ = x11.geometry(self.brindle.overlay_window())
            win_left, win_top, win_width, win_height = x11.geometry(entry.window)
            self.assertTrue(win_left <= left <= win_left + win_width and top <= win_top + win_height + 60,
                            f"overlay at {left},{top}, not at the caret in the window at "
                            f"{win_left},{win_top} {win_width}x{win_height}")
        finally:
            keys.release(*reversed(keys.SHORTCUT_MODIFIERS))
        self.assertEqual(entry.finish(), "here copied-without-bus")
        self.brindle.assert_alive()
