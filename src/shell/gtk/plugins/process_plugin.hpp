#pragma once
// The process plug-in: lets the page end Brindle with an exit code or restart it.

#include "shell/gtk/plugins/plugin_command.hpp"

#include <functional>

namespace brindle::gtk {

// `exit_app` ends the event loop with a code (the shell's exit). "restart" replaces the process at once
// with the installed binary (the path of /proc/self/exe read when the plug-in is made) and the same
// arguments; it answers only when that fails, and Brindle then keeps running. Make it at start.
// Commands: "exit", "restart" (docs/page-bridge.md).
PluginCommands make_process_plugin(std::function<void(int code)> exit_app);

} // namespace brindle::gtk
