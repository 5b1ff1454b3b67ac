"""What the X server knows about windows, the selection and the keyboard, through one python-xlib connection.

python-xlib is not thread-safe, so everything here runs on the test's own thread.
"""

import time

from Xlib import X, Xatom, display, error
from Xlib.ext import xtest

_display = None


def connection():
    global _display
    if _display is None:
        _display = display.Display()
        # Windows come and go under the tests' feet; a request about one that is gone is no error here.
        _display.set_error_handler(lambda *args: None)
    return _display


def atom(name):
    return connection().intern_atom(name)


def root():
    return connection().screen().root


def all_windows(start=None):
    """Every window below `start` (the root by default), parents before children."""
    found, todo = [], [start or root()]
    while todo:
        window = todo.pop()
        try:
            children = window.query_tree().children
        except error.XError:
            continue
        found.extend(children)
        todo.extend(children)
    return found


def _property(window, name, kind=X.AnyPropertyType):
    try:
        prop = window.get_full_property(atom(name), kind)
    except error.XError:
        return None
    return prop.value if prop is not None else None


def window_pid(window):
    value = _property(window, "_NET_WM_PID", Xatom.CARDINAL)
    return int(value[0]) if value is not None and len(value) else None


def window_name(window):
    value = _property(window, "_NET_WM_NAME", atom("UTF8_STRING"))
    if value is None:
        value = _property(window, "WM_NAME")
    if value is None:
        return None
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


def window_class(window):
    try:
        return window.get_wm_class()
    except error.XError:
        return None


def window_types(window):
    """The _NET_WM_WINDOW_TYPE names of a window, e.g. ["_NET_WM_WINDOW_TYPE_UTILITY"]."""
    value = _property(window, "_NET_WM_WINDOW_TYPE", Xatom.ATOM)
    if value is None:
        return []
    return [connection().get_atom_name(a) for a in value]


def windows_of_pid(pid):
    return [w for w in all_windows() if window_pid(w) == pid]


def is_viewable(window):
    try:
        return window.get_attributes().map_state == X.IsViewable
    except error.XError:
        return False


def geometry(window):
    """(x, y, width, height) of the window in root coordinates, or None when it is gone."""
    try:
        geo = window.get_geometry()
        origin = window.translate_coords(root(), 0, 0)
    except error.XError:
        return None
    return (-origin.x, -origin.y, geo.width, geo.height)


def parent(window):
    try:
        return window.query_tree().parent
    except error.XError:
        return None


def is_descendant_of(window, ancestor_id):
    current = window
    while current is not None and current.id != root().id:
        current = parent(current)
        if current is not None and current.id == ancestor_id:
            return True
    return False


def windows_named(fragment):
    return [w for w in all_windows() if fragment in (window_name(w) or "") or
            fragment in " ".join(window_class(w) or ())]


def tray_host():
    """trayer's panel window, the XEmbed host of the private desktop."""
    for window in all_windows():
        if window_name(window) == "panel" and (window_class(window) or ("", ""))[1] == "trayer":
            return window
    return None


def tray_icon_of(pid):
    """The status icon window (the XEmbed plug) of process `pid` once it is embedded in the tray, else None."""
    host = tray_host()
    if host is None:
        return None
    for window in all_windows(host):
        if window_pid(window) == pid:
            return window
    return None


def clipboard_owner():
    owner = connection().get_selection_owner(atom("CLIPBOARD"))
    return owner.id if owner else 0


def focused_window_id():
    return connection().get_input_focus().focus.id


def sync():
    connection().sync()


def fake_key(keysym_name, press):
    """One XTest key event, as xdotool sends it; for the benchmarks, where a spawned xdotool's start-up
    would blur the timing."""
    from Xlib import XK
    code = connection().keysym_to_keycode(XK.string_to_keysym(keysym_name))
    xtest.fake_input(connection(), X.KeyPress if press else X.KeyRelease, code)
    connection().sync()


def keycode(keysym_name):
    from Xlib import XK
    return connection().keysym_to_keycode(XK.string_to_keysym(keysym_name))


def key_grabbed_by_other(keysym_name, modifiers):
    """Whether another client holds a passive grab of the key with exactly these modifiers on the root.

    Tries the grab itself: X answers BadAccess when someone else has it; when the grab succeeds it is
    released at once. Only for checks after start-up, never while Brindle is registering its shortcuts.
    """
    conn = connection()
    caught = []
    code = keycode(keysym_name)
    root().grab_key(code, modifiers, False, X.GrabModeAsync, X.GrabModeAsync,
                    onerror=lambda err, *args: caught.append(err))
    conn.sync()
    if not caught:
        root().ungrab_key(code, modifiers)
        conn.sync()
    return bool(caught)


def wait_viewable(window, viewable, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if is_viewable(window) == viewable:
            return True
        time.sleep(0.005)
    return False
