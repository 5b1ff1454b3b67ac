#pragma once
// The window shell on GTK 3 and WebKitGTK 4.1, for an X11 display. It implements the shell interface the
// core drives (shell/shell.hpp): both windows from the compiled-in configuration, each with a web view on
// Brindle's own page scheme, the page bridge, events to the pages, run-on-main-thread, the status-bar
// icon and the plug-ins (global shortcuts, dialogs, process, self-update).
//
// The thread that creates the shell is its main thread and must have initialised GTK on an X11 display;
// `run_app` runs the GTK main loop there. The plug-ins registered with `register_plugin` are made by
// `build_app`; the self-update plug-in uses the configuration's update channel.

#include "shell/gtk/app_config.hpp"
#include "shell/gtk/page_assets.hpp"
#include "shell/shell.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string_view>

using GtkWindow = struct _GtkWindow;
using WebKitWebView = struct _WebKitWebView;

namespace brindle::gtk {

struct GtkShellOptions {
    AppConfig config;
    // The page files to serve; static data that outlives the shell.
    std::span<const PageFile> page_files;
    // Called once on the main thread when the configured windows have their web views (after the setup
    // hook, which runs before any page is made), with the web view of a window label (null for none). A
    // test build opens its control socket here; a user's build leaves it empty.
    std::function<void(std::function<WebKitWebView*(std::string_view label)> find_view)> on_windows_created;
};

// The GTK shell. GTK must be initialised on the calling thread.
std::unique_ptr<Shell> make_gtk_shell(GtkShellOptions options);

// The GTK window behind a label, for code that needs the toolkit's own handle (dialogs, tests); null when
// there is no such window. Main thread only.
GtkWindow* gtk_window_of(Shell& shell, std::string_view label);

// Acts as if the user chose the item `item_id` of the status-bar icon `icon_id`'s menu; false when there
// is no such icon (yet). Main thread only.
bool choose_tray_menu_item(Shell& shell, std::string_view icon_id, std::string_view item_id);

} // namespace brindle::gtk
