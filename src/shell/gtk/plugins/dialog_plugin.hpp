#pragma once
// The dialog plug-in: modal GTK message dialogs and file choosers for the page, and the page script that
// routes the page's `alert` and `confirm` to them.

#include "shell/gtk/plugins/plugin_command.hpp"

#include <functional>
#include <string_view>

using GtkWindow = struct _GtkWindow;

namespace brindle::gtk {

// `parent` gives the window a dialog is modal for (may give null; a hidden window is not used). Commands:
// "message", "ask", "open", "save" (docs/page-bridge.md), each answered when its dialog closes. Main thread.
PluginCommands make_dialog_plugin(std::function<GtkWindow*()> parent);

// The script the shell injects into the main world of Brindle's own pages at document start: it replaces
// `window.alert` and `window.confirm` with calls of this plug-in over the page bridge ("message" and
// "ask", so the capability must grant both). Its calls use negative ids, which the page's own bridge
// never issues and must ignore in its replies.
std::string_view dialog_page_script();

} // namespace brindle::gtk
