# A GTK 3 window with a text view (or, given "entry", a one-line entry), for the accessibility tests: it
# tells where GTK itself draws the caret. Prints "ready" once its window is shown and focused. Answers
# each "caret" line on standard input with the caret rectangle in root window coordinates:
# "x y width height"; each "text OFFSET TEXT" line (TEXT with "\n" for line breaks) puts TEXT in and the
# caret OFFSET characters into it, and answers "ok" once GTK has drawn it.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk, Pango  # noqa: E402

ENTRY = len(sys.argv) > 1 and sys.argv[1] == "entry"

window = Gtk.Window(title="brindle text target")
window.set_default_size(420, 200)
if ENTRY:
    widget = Gtk.Entry()
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(widget, False, False, 40)
    window.add(box)
else:
    widget = Gtk.TextView()
    widget.get_buffer().set_text("first line\nsecond line of text")
    window.add(widget)
window.connect("destroy", Gtk.main_quit)
window.show_all()
if not ENTRY:
    buffer = widget.get_buffer()
    end = buffer.get_end_iter()
    end.backward_chars(5)  # the caret inside the second line, not at its end
    buffer.place_cursor(end)
widget.grab_focus()


def put_text(offset, text):
    if ENTRY:
        widget.set_text(text)
        widget.set_position(offset)
    else:
        buffer.set_text(text)
        buffer.place_cursor(buffer.get_iter_at_offset(offset))


def caret():
    if ENTRY:
        # The layout's offsets are in the entry's own coordinates, the entry's in its window's.
        index = widget.text_index_to_layout_index(len(widget.get_text()[: widget.get_position()].encode()))
        strong, _ = widget.get_layout().get_cursor_pos(index)
        dx, dy = widget.get_layout_offsets()
        x, y = widget.translate_coordinates(window, 0, 0)
        origin = window.get_window().get_origin()
        return (origin[1] + x + dx + strong.x // Pango.SCALE, origin[2] + y + dy + strong.y // Pango.SCALE, 1,
                strong.height // Pango.SCALE)
    where = buffer.get_iter_at_mark(buffer.get_insert())
    rect = widget.get_iter_location(where)
    x, y = widget.buffer_to_window_coords(Gtk.TextWindowType.WIDGET, rect.x, rect.y)
    origin = widget.get_window(Gtk.TextWindowType.WIDGET).get_origin()
    return origin[1] + x, origin[2] + y, rect.width, rect.height


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    words = line.rstrip("\n").split(" ", 2)
    if words[0] == "caret":
        print("%d %d %d %d" % caret(), flush=True)
    elif words[0] == "text":
        put_text(int(words[1]), words[2].replace("\\n", "\n") if len(words) > 2 else "")
        # Answered once GTK has laid the text out and drawn it.
        GLib.timeout_add(100, lambda: print("ok", flush=True) and False)
    return True


def announce():
    if window.is_active():
        print("ready", flush=True)
        return False
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
GLib.timeout_add(20, announce)
Gtk.main()
