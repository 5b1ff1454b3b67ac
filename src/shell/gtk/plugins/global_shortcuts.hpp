#pragma once
// The global-shortcut plug-in on X11: key grabs on the root window of GDK's display. Presses and releases
// of a registered shortcut reach the handler on the GTK main thread.

#include "shell/shell.hpp"

#include <memory>

using GdkDisplay = struct _GdkDisplay;

namespace brindle::gtk {

// GTK must be initialised and `display` must be an X11 display; it stays open for the manager's life.
std::unique_ptr<GlobalShortcutManager> make_x11_global_shortcuts(GdkDisplay* display);

} // namespace brindle::gtk
