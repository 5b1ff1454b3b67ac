#pragma once
// A plug-in's page commands, as the desktop shell routes them. The page calls "plugin:<name>|<command>"
// (see docs/page-bridge.md); the shell checks the command against the capability, then hands it to the
// plug-in registered under <name> on the main thread. The plug-in answers exactly once through `reply`,
// from any thread: the shell carries the answer to the main thread and on to the page. Long work (a
// download, a dialog's answer) must not block the main thread: answer later instead.

#include "shell/shell.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace brindle::gtk {

// Emits an app event to every page, from any thread; the payload is copied before it returns.
using PluginEventSink = std::function<void(std::string_view name, std::string_view payload_json)>;

using PluginCommandHandler =
    std::function<void(std::string_view command, std::string_view args_json, CommandReply reply)>;

struct PluginCommands {
    std::string plugin; // "dialog", "process", "updater"
    PluginCommandHandler handle;
};

} // namespace brindle::gtk
