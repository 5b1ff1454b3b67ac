#pragma once
// Reading a plug-in command's JSON arguments. Every error is a text that names the command and the
// argument, ready to answer the page with.

#include "shell/command_error.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindle::gtk {

class PluginArgs {
  public:
    // `command` is the page's name for it ("plugin:dialog|message"); the arguments must be a JSON object.
    static std::expected<PluginArgs, std::string> parse(std::string_view command, std::string_view args_json);

    // A missing key and JSON null both give nullopt; a value of another type is an error.
    std::expected<std::optional<std::string>, std::string> optional_text(const char* key) const;
    std::expected<std::optional<bool>, std::string> optional_flag(const char* key) const;
    std::expected<std::optional<long long>, std::string> optional_integer(const char* key) const;
    std::expected<std::string, std::string> text(const char* key) const;

    // "Invalid arguments for <command>: <what>".
    std::string error(std::string_view what) const;

  private:
    PluginArgs(std::string command, nlohmann::json object)
        : command_(std::move(command)), object_(std::move(object)) {}

    const nlohmann::json* find(const char* key) const;

    std::string command_;
    nlohmann::json object_;
};

// What a plug-in answers for a command it does not have (code `unknown_command`).
CommandError unknown_plugin_command(std::string_view plugin, std::string_view command);

// An argument error of PluginArgs as the answer to the page (code `invalid_arguments`).
CommandError invalid_plugin_arguments(std::string text);

} // namespace brindle::gtk
