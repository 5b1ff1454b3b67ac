/*
 * Checks and takes apart what the bridge script sends. A listen message is matched by its exact
 * opening bytes and must be a one-key object holding an array of strings. A call is bounded in
 * size and nesting before it is parsed, then reduced to a command name and an argument object
 * written out compactly. route_bridge_call asks the capability first and then splits
 * "plugin:<name>|<command>" names.
 */
#include "shell/gtk/page_bridge.hpp"

#include <nlohmann/json.hpp>

namespace brindle::gtk {

namespace {

using Json = nlohmann::json;

CommandError refused(std::string_view cmd) {
    return {ErrorCode::Refused,
            "Brindle refused the command '" + std::string(cmd) + "': this page may not call it."};
}

bool starts_with_origin(std::string_view uri, std::string_view origin) {
    // The origin must be followed by the path's slash, so "brindle://app.example" is no match.
    return uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

// Whether the arrays and objects of `text` nest deeper than `limit`, read in one pass without recursion.
// Brackets inside strings do not count; malformed text is left for the parser to refuse.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    // One counter over the raw bytes: {"a":[[1]]} reaches depth 3, while {"a":"[[["} stays at 1
    // because those brackets lie inside a string.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) {
                return true;
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

std::optional<std::vector<std::string>> parse_listen_message(std::string_view message) {
    // Cheap to rule out first: every call begins with "cmd".
    if (!message.starts_with(R"({"listen":)") || message.size() > MAX_BRIDGE_MESSAGE_BYTES) {
        return std::nullopt;
    }
    const Json parsed = Json::parse(message, nullptr, false);
    // Any key beside "listen" refuses the message; an empty array is accepted and yields an empty
    // list, and a single non-string name refuses it all.
    if (!parsed.is_object() || parsed.size() != 1 || !parsed["listen"].is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const Json& name : parsed["listen"]) {
        if (!name.is_string()) {
            return std::nullopt;
        }
        names.push_back(name.get<std::string>());
    }
    return names;
}

// Checks run cheapest first and in this order: size, nesting, JSON parse, command name, arguments;
// the first failure decides the error.
std::expected<BridgeCall, CommandError> parse_bridge_message(std::string_view message) {
    const auto invalid_call = [](std::string text) {
        return std::unexpected(CommandError{ErrorCode::InvalidCall, std::move(text)});
    };
    if (message.size() > MAX_BRIDGE_MESSAGE_BYTES) {
        return invalid_call("Brindle refused a command call that is too large.");
    }
    // The call's own object is one level above its arguments.
    if (nests_deeper_than(message, MAX_BRIDGE_ARGUMENT_DEPTH + 1)) {
        return invalid_call("Brindle refused a command call whose arguments are nested more than " +
                            std::to_string(MAX_BRIDGE_ARGUMENT_DEPTH) + " levels deep.");
    }
    Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return invalid_call("Brindle could not read a command call: it is not a JSON object.");
    }
    const auto cmd = parsed.find("cmd");
    if (cmd == parsed.end() || !cmd->is_string()) {
        return invalid_call("Brindle could not read a command call: it names no command.");
    }
    // Arguments that are absent or JSON null become "{}", so args_json is an object text on every
    // success.
    BridgeCall call{cmd->get<std::string>(), "{}"};
    if (const auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
        if (!args->is_object()) {
            return std::unexpected(
                CommandError{ErrorCode::InvalidArguments, "Invalid arguments for command " + call.cmd +
                                                              ": the arguments must be a JSON object."});
        }
        // Compact output, with invalid UTF-8 replaced rather than thrown: args of {"b": 1} leave
        // {"b":1}.
        call.args_json = args->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return call;
}

std::expected<RoutedCall, CommandError> route_bridge_call(const Capability& capability,
                                                          std::string_view window_label, BridgeCall call) {
    // The capability is asked about the full name, prefix included, before any splitting.
    if (!capability_allows(capability, window_label, call.cmd)) {
        return std::unexpected(refused(call.cmd));
    }
    constexpr std::string_view plugin_prefix = "plugin:";
    if (!call.cmd.starts_with(plugin_prefix)) {
        return RoutedCall{RoutedCall::Kind::Core, {}, std::move(call.cmd), std::move(call.args_json)};
    }
    const std::string_view rest = std::string_view(call.cmd).substr(plugin_prefix.size());
    const auto bar = rest.find('|');
    // A plug-in name without a bar is refused even when the capability allowed it.
    if (bar == std::string_view::npos) {
        return std::unexpected(refused(call.cmd));
    }
    // Split at the first bar: "plugin:dialog|open" goes to plug-in "dialog" as "open", and
    // "plugin:a|b|c" to "a" as "b|c".
    return RoutedCall{RoutedCall::Kind::Plugin, std::string(rest.substr(0, bar)),
                      std::string(rest.substr(bar + 1)), std::move(call.args_json)};
}

std::string bridge_error_text(const CommandError& error) {
    // nlohmann's default object keeps its keys sorted, so "code" comes before "error"; invalid
    // UTF-8 in the message is replaced, not thrown.
    return Json{{"code", error_code_name(error.code)}, {"error", error.message}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);
}

bool is_own_page_uri(const AppConfig& config, std::string_view uri) {
    if (starts_with_origin(uri, page_origin())) {
        return true;
    }
    const std::string& dev = config.page_source.dev_server_origin;
    // An empty development origin is skipped: starts_with_origin would otherwise accept any URI
    // whose first character is a slash.
    return !dev.empty() && starts_with_origin(uri, dev);
}

} // namespace brindle::gtk
