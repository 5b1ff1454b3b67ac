"""A small GTK 3 application that takes an image from the clipboard: on Ctrl+V it asks the CLIPBOARD
selection for image/png and writes the bytes it receives, unchanged, to the file named by its argument,
then shows the image. Stands in for an image editor as a paste target."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, Gtk  # noqa: E402

out_path = sys.argv[1]
window = Gtk.Window(title="Image target")
window.set_default_size(300, 200)
image = Gtk.Image()
window.add(image)
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)


def received(_clipboard, selection):
    data = selection.get_data()
    if not data:
        return
    with open(out_path + ".part", "wb") as out:
        out.write(data)
    import os
    os.replace(out_path + ".part", out_path)
    loader = GdkPixbuf.PixbufLoader.new_with_type("png")
    try:
        loader.write(data)
        loader.close()
        image.set_from_pixbuf(loader.get_pixbuf())
    except Exception:  # noqa: BLE001 - showing it is a courtesy; the bytes are what the test checks.
        pass


def on_key(_widget, event):
    ctrl = event.state & Gdk.ModifierType.CONTROL_MASK
    if ctrl and Gdk.keyval_to_lower(event.keyval) == Gdk.KEY_v:
        clipboard.request_contents(Gdk.Atom.intern("image/png", False), received)
        return True
    return False


window.connect("key-press-event", on_key)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
