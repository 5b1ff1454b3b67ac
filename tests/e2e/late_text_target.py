"""A small GTK 3 application that reads the clipboard late: on Ctrl+V it stays busy for the number of
milliseconds given as its argument, then asks the CLIPBOARD selection for its text and prints it on one
line. Stands in for an application that is slow to take a paste."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

busy_ms = int(sys.argv[1])
window = Gtk.Window(title="Late target")
window.set_default_size(300, 200)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)


def received(_clipboard, text):
    print(repr(text), flush=True)


def read_late():
    clipboard.request_text(received)
    return False


def on_key(_widget, event):
    ctrl = event.state & Gdk.ModifierType.CONTROL_MASK
    if ctrl and Gdk.keyval_to_lower(event.keyval) == Gdk.KEY_v:
        GLib.timeout_add(busy_ms, read_late)
        return True
    return False


window.connect("key-press-event", on_key)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
