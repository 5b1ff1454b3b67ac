/*
 * Turns a command's JSON argument text into a checked object and reads typed values from it, each
 * failure coming back as a text built by error(). parse runs first; every reader goes through
 * find, so a missing key and a JSON null behave alike, and text builds on optional_text by also
 * refusing absence.
 */
#include "shell/gtk/plugins/plugin_args.hpp"

namespace brindle::gtk {

std::expected<PluginArgs, std::string> PluginArgs::parse(std::string_view command,
                                                         std::string_view args_json) {
    // The non-throwing parse: a malformed text from the page is an answer, not an exception.
    auto object = nlohmann::json::parse(args_json, nullptr, false);
    // Built before the checks so that even a parse failure can name the command through error().
    PluginArgs args{std::string(command), nlohmann::json::object()};
    if (object.is_discarded()) {
        return std::unexpected(args.error("the arguments are not valid JSON"));
    }
    if (!object.is_object()) {
        return std::unexpected(args.error("the arguments must be a JSON object"));
    }
    args.object_ = std::move(object);
    return args;
}

const nlohmann::json* PluginArgs::find(const char* key) const {
    const auto it = object_.find(key);
    // Null counts as absent, so the page may send {"title": null} to mean no title at all.
    if (it == object_.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

std::expected<std::optional<std::string>, std::string> PluginArgs::optional_text(const char* key) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        return std::unexpected(error(std::string("`") + key + "` must be a text"));
    }
    return value->get<std::string>();
}

std::expected<std::optional<bool>, std::string> PluginArgs::optional_flag(const char* key) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        return std::unexpected(error(std::string("`") + key + "` must be true or false"));
    }
    return value->get<bool>();
}

std::expected<std::optional<long long>, std::string> PluginArgs::optional_integer(const char* key) const {
    const auto* value = find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // nlohmann parses a non-negative literal as unsigned, so -3 takes this branch while 5 takes
    // the next one.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<long long>();
    }
    // Only values up to the largest long long pass: 9223372036854775808 is refused here, as are
    // 1.5 and "5" below.
    if (value->is_number_unsigned() && value->get<unsigned long long>() <= 0x7FFFFFFFFFFFFFFFULL) {
        return static_cast<long long>(value->get<unsigned long long>());
    }
    return std::unexpected(error(std::string("`") + key + "` must be a whole number"));
}

std::expected<std::string, std::string> PluginArgs::text(const char* key) const {
    auto value = optional_text(key);
    if (!value) {
        return std::unexpected(value.error());
    }
    // A present value of the wrong type was already answered above; here the key is absent or
    // null.
    if (!*value) {
        return std::unexpected(error(std::string("`") + key + "` is missing"));
    }
    return std::move(**value);
}

std::string PluginArgs::error(std::string_view what) const {
    return "Invalid arguments for " + command_ + ": " + std::string(what);
}

// For plugin "process" and command "stop" the text is "Unknown command plugin:process|stop".
CommandError unknown_plugin_command(std::string_view plugin, std::string_view command) {
    return {ErrorCode::UnknownCommand,
            "Unknown command plugin:" + std::string(plugin) + "|" + std::string(command)};
}

CommandError invalid_plugin_arguments(std::string text) {
    return {ErrorCode::InvalidArguments, std::move(text)};
}

} // namespace brindle::gtk
