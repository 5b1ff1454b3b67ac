# A GTK 3 window with a text view, for the accessibility tests: it tells where GTK itself draws the caret.
# Prints "ready" once its window is shown and focused; answers each "caret" line on standard input with
# the caret rectangle in root window coordinates: "x y width height".
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="brindle text target")
window.set_default_size(420, 200)
view = Gtk.TextView()
view.get_buffer().set_text("first line\nsecond line of text")
window.add(view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
buffer = view.get_buffer()
end = buffer.get_end_iter()
end.backward_chars(5)  # the caret inside the second line, not at its end
buffer.place_cursor(end)
view.grab_focus()


def caret():
    where = buffer.get_iter_at_mark(buffer.get_insert())
    rect = view.get_iter_location(where)
    x, y = view.buffer_to_window_coords(Gtk.TextWindowType.WIDGET, rect.x, rect.y)
    origin = view.get_window(Gtk.TextWindowType.WIDGET).get_origin()
    return origin[1] + x, origin[2] + y, rect.width, rect.height


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    if line.strip() == "caret":
        print("%d %d %d %d" % caret(), flush=True)
    return True


def announce():
    if window.is_active():
        print("ready", flush=True)
        return False
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
GLib.timeout_add(20, announce)
Gtk.main()
