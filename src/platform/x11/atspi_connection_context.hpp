#pragma once
// Which main context libatspi's D-Bus connections are dispatched on.
//
// libatspi attaches every connection it opens to a main context: the accessibility bus first to the
// default one (then to the context given to atspi_set_main_context), and the private connection it opens
// to each application it meets to the default one, always, long after start-up. The default context is
// the GTK shell's, run on the main thread, while every libatspi call is made on the AT-SPI thread; so the
// shell's loop would read and dispatch a connection the AT-SPI thread is using at the same moment, and run
// libatspi's handlers (its caches, the event listeners) on the wrong thread.
//
// Brindle's own definition of libatspi's attach call sends every attachment that libatspi itself makes to
// the default context to the AT-SPI thread's context instead, from the moment it is opened. The call is
// exported by libatspi and libatspi reaches it through its own symbol table, so the executable's
// definition is the one it calls; everything else is handed to libatspi's own definition unchanged.

#include <glib.h>

namespace brindle::x11 {

// From now on, libatspi's attachments to the default context go to `context` (nullptr: no longer).
void route_atspi_connections_to(GMainContext* context);

} // namespace brindle::x11
