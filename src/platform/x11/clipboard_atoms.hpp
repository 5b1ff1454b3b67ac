/*
 * Interns the ten atom names the clipboard code compares targets and selections against. Each name
 * costs one XInternAtom call in the constructor, and passing False creates any atom the server
 * does not have yet.
 */
#pragma once
// The atoms of the CLIPBOARD selection protocol, interned once per connection.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brindle::x11 {

struct ClipboardAtoms {
    Atom clipboard, targets, timestamp, incr, utf8_string, text_plain_utf8, text, compound_text, png, tiff;

    explicit ClipboardAtoms(Display* d)
        : clipboard(XInternAtom(d, "CLIPBOARD", False)), targets(XInternAtom(d, "TARGETS", False)),
          timestamp(XInternAtom(d, "TIMESTAMP", False)), incr(XInternAtom(d, "INCR", False)),
          utf8_string(XInternAtom(d, "UTF8_STRING", False)),
          text_plain_utf8(XInternAtom(d, "text/plain;charset=utf-8", False)),
          text(XInternAtom(d, "TEXT", False)), compound_text(XInternAtom(d, "COMPOUND_TEXT", False)),
          png(XInternAtom(d, "image/png", False)), tiff(XInternAtom(d, "image/tiff", False)) {}
};

} // namespace brindle::x11
