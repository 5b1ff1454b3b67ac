"""A GTK 3 entry window that reports when the paste and undo keystrokes reach it: for every Ctrl+V and
Ctrl+Z key press it prints "v" or "z" and the CLOCK_MONOTONIC time in seconds, so the benchmark can
compare it with the moment it pressed the shortcut. The entry is a real text field, so Brindle's caret
probe finds a caret on the accessibility bus as it would in any GTK application."""

import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

window = Gtk.Window(title="Key target")
window.set_default_size(360, 80)
entry = Gtk.Entry()
window.add(entry)


def on_key(_widget, event):
    now = time.monotonic()
    if event.state & Gdk.ModifierType.CONTROL_MASK:
        key = Gdk.keyval_to_lower(event.keyval)
        if key in (Gdk.KEY_v, Gdk.KEY_z):
            print("v" if key == Gdk.KEY_v else "z", f"{now:.6f}", flush=True)
    return False


window.connect("key-press-event", on_key)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
