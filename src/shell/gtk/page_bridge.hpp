#pragma once
// The native half of the page bridge (docs/page-bridge.md): what a message from the bridge script holds,
// which way a call goes (a core command or a plug-in command), and what the capability refuses. The GTK
// glue (script world, message handler, replies) lives in the web view code; this part is plain data so
// it can be checked without a display.

#include "shell/command_error.hpp"
#include "shell/gtk/app_config.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::gtk {

// The isolated script world of the bridge and the name of its message handler.
inline constexpr std::string_view BRIDGE_WORLD = "brindle-bridge";
inline constexpr std::string_view BRIDGE_HANDLER = "brindle";
// The one message of the bridge script that is not a call: it met a shared text it does not hold (see
// page_events.hpp) and asks for the latest events again in full.
inline constexpr std::string_view BRIDGE_RESYNC_MESSAGE = R"({"resync":true})";
// The other message of the bridge script that is not a call: {"listen": [<event name>, ...]}, the events
// the page listens to. Returns the names, or nothing for any other message.
std::optional<std::vector<std::string>> parse_listen_message(std::string_view message);
// Messages longer than this are refused unread; the page's real calls are a few hundred bytes.
inline constexpr std::size_t MAX_BRIDGE_MESSAGE_BYTES = 1024 * 1024;
// Arguments nested deeper than this (the argument object itself is the first level) are refused before
// anything walks them: writing them out again recurses once per level, and a deep enough value from the
// page would overflow the stack. The page's real arguments nest two levels at most.
inline constexpr std::size_t MAX_BRIDGE_ARGUMENT_DEPTH = 64;

// One call as the bridge script forwards it: {"cmd": "...", "args": {...}}.
struct BridgeCall {
    std::string cmd;
    std::string args_json; // always a JSON object
};

// Fails with `invalid_call` for a message that is no call, `invalid_arguments` for arguments that are no
// JSON object.
std::expected<BridgeCall, CommandError> parse_bridge_message(std::string_view message);

struct RoutedCall {
    enum class Kind : std::uint8_t { Core, Plugin };
    Kind kind = Kind::Core;
    std::string plugin;  // for plug-in calls: "dialog", "process", "updater"
    std::string command; // the core command, or the plug-in's own command name
    std::string args_json;
};

// Checks the call against the capability for the window's page and tells where it goes; `refused` when
// the page may not call it.
std::expected<RoutedCall, CommandError> route_bridge_call(const Capability& capability,
                                                          std::string_view window_label, BridgeCall call);

// A failure as the message handler hands it to the bridge script, which can carry a text only:
// {"code": "<code name>", "error": "<text>"} as one JSON text.
std::string bridge_error_text(const CommandError& error);

// Whether `uri` lies on one of Brindle's page origins (the embedded page, or the development server in a
// development build). Only such pages get the bridge, and only to them may a window navigate.
bool is_own_page_uri(const AppConfig& config, std::string_view uri);

} // namespace brindle::gtk
