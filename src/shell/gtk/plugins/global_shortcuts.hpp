#pragma once
// The global-shortcut plug-in on X11: key grabs on the root window of GDK's display. Presses and releases
// of a registered shortcut reach the handler on the GTK main thread.

#include "shell/shell.hpp"

#include <memory>

using GdkDisplay = struct _GdkDisplay;

namespace brindle::gtk {

// GTK must be initialised and `display` must be an X11 display (null otherwise); it stays open for the
// manager's life. Make and destroy the manager on the GTK main thread. Its operations may be called from
// any thread: the X work is handed to the main thread, and a caller elsewhere waits for it (at most two
// seconds, then the request is withdrawn and answered with an error).
std::unique_ptr<GlobalShortcutManager> make_x11_global_shortcuts(GdkDisplay* display);

} // namespace brindle::gtk
