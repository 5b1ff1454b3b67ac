"""Brindle as a user starts and sees it: the real binary on the private desktop, its status icon in the
tray, its main window, overlay, menu and dialog on the X server, and its pages through the test build's
control socket (harness/control.py)."""

import json
import os
import tempfile
import time


from . import x11
from .control import Control
from .keys import xdotool
from .proc import Gone, Timeout, children_of, process_name, wait_until

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                   "SUMMARY: UndefinedBehaviorSanitizer")
READY_TIMEOUT = float(os.environ.get("BRINDLE_E2E_READY_TIMEOUT", "90"))


def default_binary():
    return os.environ.get("BRINDLE_BIN") or os.path.join(REPO, "build", "e2e", "brindle-test-control")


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
        # Every check ends Brindle at once; WebKit's one false vptr report is suppressed (tests/e2e/run).
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
        # The page keeps its settings in local storage under the data home: a fresh one per run, so no
        # run inherits the switches another left behind.
        env["XDG_DATA_HOME"] = tempfile.mkdtemp(prefix="data-", dir=self.scratch)
        env.update(self.extra_env)
        # The test build's door into Brindle's pages (harness/control.py).
        control_path = os.path.join(tempfile.mkdtemp(prefix="control-", dir=self.scratch), "control.sock")
        env["BRINDLE_TEST_CONTROL"] = control_path
        self._log = open(self.log_path, "wb")
        self.started_at = time.monotonic()
        self.process = self.processes.start([self.binary], stdout=self._log, stderr=self._log, env=env)
        self.pid = self.process.pid
        self.control = Control(control_path, self.alive)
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
                if any(mark in line for mark in SANITIZER_MARKS)]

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
        # The icon is there before the pages, and a press while they are made is answered only after the
        # part being made (for seconds under the sanitizers): pressing again meanwhile would toggle the
        # window twice. The test control listens once the pages are made.
        self.control.connect(timeout)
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
    def page(self, script, window="main", timeout=10.0):
        """Runs `script` (the body of an async function) in a page's main world and returns its result."""
        self.assert_alive()
        return self.control.run(window, script, timeout)

    def page_state(self):
        """What the main page shows: its history rows newest first, its switches and status lines."""
        return self.page(MAIN_STATE_SCRIPT)

    def _page_with_text(self):
        state = self.page_state()
        return state if state["ready"] else None

    def page_lines(self):
        """The history rows' previews, newest first."""
        return [row["preview"] for row in self.page_state()["rows"]]

    def wait_page(self, predicate, what, timeout=3.0):
        """Waits until `predicate(lines)` holds for the history's previews; returns the previews."""
        seen = []

        def check():
            seen[:] = self.page_lines()
            return predicate(seen)
        try:
            wait_until(check, timeout, what, interval=0.05)
        except Timeout:
            raise AssertionError(f"the main page never showed {what}; it shows {seen!r}")
        return list(seen)

    def wait_state(self, predicate, what, timeout=3.0):
        """Waits until `predicate(state)` holds for the main page's state; returns the state."""
        seen = {}

        def check():
            seen.clear()
            seen.update(self.page_state())
            return predicate(seen)
        try:
            wait_until(check, timeout, what, interval=0.05)
        except Timeout:
            raise AssertionError(f"the main page never showed {what}; it shows {seen!r}")
        return dict(seen)

    def switch_on(self, name):
        """Whether the page's switch `name` ("images" or "confirm") shows on."""
        return self.page_state()["switches"][name]

    def toggle_switch(self, name):
        """Clicks the switch's own check box (a DOM click: the page's handlers run as for the pointer)."""
        self.page(f"document.querySelector({json.dumps(SWITCHES[name])}).click(); return true;")

    def set_switch(self, name, on, timeout=3.0):
        """Turns a page switch on or off, unless it already is; waits until the page shows the native
        side's answer (the switch no longer waits for one) with the asked state."""
        if self.switch_on(name) != on:
            self.toggle_switch(name)
        self.wait_state(lambda s: s["switches"][name] == on and s["native"][name] == on,
                        f"the switch {name} to turn {'on' if on else 'off'}", timeout)

    def remove_clip(self, preview):
        """Clicks the remove button of the one history row whose preview is `preview`."""
        found = self.page(f"""
            const rows = [...document.querySelectorAll('.history-list > li')].filter((li) =>
                {PREVIEW_OF_ROW}(li) === {json.dumps(preview)});
            if (rows.length !== 1) return rows.length;
            rows[0].querySelector('button.recents-close-button').click();
            return 1;""")
        if found != 1:
            raise AssertionError(f"{found} history rows show {preview!r}; the page shows {self.page_lines()!r}")

    def click_page_button(self, text):
        """Clicks the page's enabled button whose visible text is `text`."""
        clicked = self.page(f"""
            const button = [...document.querySelectorAll('button')].find((b) =>
                b.innerText.trim() === {json.dumps(text)} && !b.disabled);
            if (!button) return false;
            button.click();
            return true;""")
        if not clicked:
            raise AssertionError(f"no enabled button {text!r} on the main page")

    def screen_rect(self, selector):
        """The screen rectangle (x, y, width, height) of the main page's first element matching
        `selector`, or None: its place in the page moved by the window's place on the screen."""
        rect = self.page(f"""
            const element = document.querySelector({json.dumps(selector)});
            if (!element) return null;
            const r = element.getBoundingClientRect();
            return [r.left, r.top, r.width, r.height];""")
        window = self.main_window()
        geo = x11.geometry(window) if window is not None else None
        if rect is None or geo is None:
            return None
        return (round(geo[0] + rect[0]), round(geo[1] + rect[1]), round(rect[2]), round(rect[3]))

    def click_at(self, rect):
        x, y, w, h = rect
        xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")

    def overlay_rows(self):
        """The overlay's rows, first row first: [{"preview": ..., "active": bool}]."""
        return self.page(OVERLAY_ROWS_SCRIPT, window="overlay")

    # Native windows -----------------------------------------------------------------------------------
    def _native_window(self, kind):
        for window in x11.windows_of_pid(self.pid):
            if x11.is_viewable(window) and any(t.endswith(kind) for t in x11.window_types(window)):
                return window
        return None

    def answer_dialog(self, key="Return", timeout=5.0):
        """Answers Brindle's native question dialog with a key press once the dialog has the keyboard
        focus (Return takes its default button, OK)."""
        dialog = wait_until(lambda: self._native_window("DIALOG"), timeout, "Brindle's native dialog")
        xdotool("windowactivate", "--sync", str(dialog.id))
        wait_until(lambda: x11.focused_window_id() == dialog.id or
                   any(w.id == x11.focused_window_id() for w in x11.all_windows(dialog)),
                   timeout, "the dialog to have the keyboard focus")
        xdotool("key", key)
        wait_until(lambda: not x11.is_viewable(dialog), timeout, "the dialog to close")

    def quit_from_tray(self, timeout=10.0):
        """Right-clicks the status icon, clicks "Quit Brindle" (the second of the menu's two items) and
        returns the exit code."""
        self.click_tray(button=3)
        menu = wait_until(lambda: self._native_window("POPUP_MENU"), 5, "the status icon's menu")
        x, y, w, h = wait_until(lambda: x11.geometry(menu), 5, "the menu's place")
        xdotool("mousemove", str(x + w // 2), str(y + (3 * h) // 4), "click", "1")
        return self.wait_exit(timeout)


# The two switches of the main page by their check boxes (the label's text names them).
SWITCHES = {
    "images": ".clipboard-filter-group label:nth-of-type(1) input[type=checkbox]",
    "confirm": ".clipboard-filter-group label:nth-of-type(2) input[type=checkbox]",
}

# Calls a native command as the page's bridge does, with an id of its own that the page's bridge ignores.
NATIVE_CALL = """((cmd, args) => new Promise((resolve, reject) => {
    const id = 900000000 + Math.floor(Math.random() * 1000000);
    const timer = setTimeout(() => { document.removeEventListener('brindle:reply', on);
                                     reject(new Error(cmd + ' got no reply')); }, 5000);
    const on = (event) => {
        const reply = JSON.parse(event.detail);
        if (reply.id !== id) return;
        clearTimeout(timer);
        document.removeEventListener('brindle:reply', on);
        reply.ok ? resolve(reply.value) : reject(new Error(reply.error));
    };
    document.addEventListener('brindle:reply', on);
    document.dispatchEvent(new CustomEvent('brindle:invoke', { detail: JSON.stringify({ id, cmd, args }) }));
}))"""

# A row's preview as a user reads it, without the rank that only a screen reader hears.
PREVIEW_OF_ROW = """((li) => {
    const copy = li.querySelector('.clip-preview').cloneNode(true);
    copy.querySelectorAll('.visually-hidden').forEach((hidden) => hidden.remove());
    return copy.textContent;
})"""

MAIN_STATE_SCRIPT = f"""
const labelled = (input) => input ? input.closest('label').textContent.trim() : null;
const images = document.querySelector({json.dumps(SWITCHES["images"])});
const confirm = document.querySelector({json.dumps(SWITCHES["confirm"])});
const status = document.querySelector('.status-line');
const hint = document.querySelector('.hint-line');
const recorder = document.querySelector('button.shortcut-recorder');
const rows = [...document.querySelectorAll('.history-list > li')].map((li) => {{
    const thumb = li.querySelector('img.clip-thumb');
    return {{
        preview: {PREVIEW_OF_ROW}(li),
        meta: li.querySelector('.clip-meta')?.textContent ?? '',
        image: li.querySelector('.clip-media.image') !== null,
        thumbnail: thumb !== null && thumb.complete && thumb.naturalWidth > 0,
    }};
}});
const hintText = hint ? hint.textContent : '';
return {{
    // The first snapshot has arrived: the switches take input and the status line left "Connecting".
    ready: !!images && !images.disabled && !!status && !status.textContent.startsWith('Connecting'),
    rows,
    switches: {{ images: !!images?.checked, confirm: !!confirm?.checked }},
    labels: {{ images: labelled(images), confirm: labelled(confirm) }},
    // What the native side holds, asked the way the page asks (the reply goes to this script only).
    native: await (async () => {{
        const snapshot = await {NATIVE_CALL}('get_snapshot', {{}});
        return {{ images: snapshot.imageHistoryEnabled, confirm: snapshot.confirmPasteEnabled,
                  count: snapshot.history.length, status: snapshot.lastStatus }};
    }})(),
    status: status ? status.textContent : '',
    hint: hintText,
    shortcut: recorder ? {{
        text: recorder.querySelector('kbd').textContent,
        recording: recorder.getAttribute('aria-pressed') === 'true',
        state: document.querySelector('#shortcut-status')?.textContent ?? '',
    }} : null,
}};
"""

OVERLAY_ROWS_SCRIPT = """
return [...document.querySelectorAll('.cycle-overlay-list > li')].map((li) => ({
    preview: li.querySelector('.cycle-overlay-preview')?.textContent ?? '',
    active: li.getAttribute('aria-current') === 'true',
}));
"""
