/*
 * Maps each command name to a body in one constexpr table, and runs the matching body for
 * dispatch_command. A body that takes an argument goes through with_arg, which calls
 * extract_command_arg, which calls argument_value to parse the argument text and find the key. Any
 * failure along that path becomes an InvalidArguments error before the body runs. Every answer is
 * JSON text or a CommandError, and the list of command names is derived from the same table at
 * compile time.
 */
#include "lib/commands/commands.hpp"

#include "lib/commands/cycle_commands.hpp"
#include "lib/commands/history_commands.hpp"
#include "lib/commands/link_commands.hpp"
#include "lib/commands/main_window_commands.hpp"
#include "lib/commands/settings_commands.hpp"
#include "lib/commands/shortcut_commands.hpp"
#include "lib/history/snapshot.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

namespace brindle {
namespace {

using Json = nlohmann::json;
using Answer = std::expected<std::string, CommandError>;

// One command call as the table's bodies see it.
struct CommandCall {
    // Views borrowed from dispatch_command's parameters; a CommandCall lives only for one run
    // call, so nothing may keep them.
    const AppHandle& app;
    std::string_view name;
    std::string_view args_json;
};

// --- answers ------------------------------------------------------------------------------------------

Answer null_answer() {
    // Answers are JSON text passed to the page as is: the literal null, true or false, or the
    // serialized snapshot.
    return "null";
}
Answer boolean_answer(bool value) {
    return value ? "true" : "false";
}
Answer snapshot_answer(const Snapshot& snapshot) {
    return serialize_snapshot(snapshot);
}

// A body's failure keeps its code; a bare text is a failure of code `failed`.
Answer null_or_failure(const std::expected<void, CommandError>& result) {
    if (!result) {
        return std::unexpected(result.error());
    }
    return null_answer();
}

// --- arguments ----------------------------------------------------------------------------------------

std::string argument_error(const CommandCall& call, std::string_view key, std::string_view problem) {
    // For remove_history_item called without id this reads: Invalid arguments for command
    // remove_history_item: missing key 'id'.
    return "Invalid arguments for command " + std::string(call.name) + ": " + std::string(problem) + " '" +
           std::string(key) + "'.";
}

// The JSON value of `key` in the call's argument object, or the argument error. Nothing here throws:
// the parser reports malformed text (invalid UTF-8 included) as a discarded value.
std::expected<Json, std::string> argument_value(const CommandCall& call, std::string_view key) {
    // Checked before parsing, so an oversized text is never parsed: 65,536 bytes pass and 65,537
    // fail.
    if (call.args_json.size() > MAX_COMMAND_ARGS_BYTES) {
        return std::unexpected(argument_error(call, key, "the arguments are too large for"));
    }
    // The text is parsed again for each key asked for; every command in the table asks for one key
    // at most.
    Json args = Json::parse(call.args_json, nullptr, /*allow_exceptions=*/false);
    // Valid JSON that is not an object, such as [] or 5, gets the same message as malformed text.
    if (args.is_discarded() || !args.is_object()) {
        return std::unexpected(argument_error(call, key, "expected a JSON object with the key"));
    }
    const auto found = args.find(key);
    if (found == args.end()) {
        return std::unexpected(argument_error(call, key, "missing key"));
    }
    return std::move(*found);
}

// extract_command_arg: the argument `key`, which must have the JSON type that T stands for.
template <typename T>
std::expected<T, std::string> extract_command_arg(const CommandCall& call, std::string_view key) {
    auto value = argument_value(call, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    // Each T accepts only its own JSON type, with no conversion: the string "true" is not a
    // boolean, and neither is 1.
    if constexpr (std::is_same_v<T, std::string>) {
        if (value->is_string()) {
            return std::move(value->template get_ref<std::string&>());
        }
        return std::unexpected(argument_error(call, key, "expected a string for"));
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value->is_boolean()) {
            return value->template get_ref<const bool&>();
        }
        return std::unexpected(argument_error(call, key, "expected a boolean for"));
    } else if constexpr (std::is_same_v<T, double>) {
        // Integers are numbers too. A JSON text can hold no NaN or infinity, and the parser refuses
        // numbers beyond the range of a 64-bit float.
        if (value->is_number_float()) {
            return value->template get_ref<const double&>();
        }
        // get_ref needs the exact stored type, and is_number_integer is also true for unsigned
        // values, so this test must come first; the parser stores non-negative integers such as
        // 800 as unsigned.
        if (value->is_number_unsigned()) {
            return static_cast<double>(value->template get_ref<const std::uint64_t&>());
        }
        // Negative integers, such as -3, are stored signed and reach this branch.
        if (value->is_number_integer()) {
            return static_cast<double>(value->template get_ref<const std::int64_t&>());
        }
        return std::unexpected(argument_error(call, key, "expected a number for"));
    } else {
        // Any other T fails to compile, so these four types are the only ones a command can ask
        // for.
        static_assert(std::is_same_v<T, std::vector<std::string>>);
        const auto not_texts = [&] {
            return std::unexpected(argument_error(call, key, "expected a list of strings for"));
        };
        if (!value->is_array()) {
            return not_texts();
        }
        std::vector<std::string> texts;
        // One non-string element rejects the whole list, so ["a", 1] fails, while an empty list
        // gives an empty vector.
        texts.reserve(value->size());
        for (Json& element : *value) {
            if (!element.is_string()) {
                return not_texts();
            }
            texts.push_back(std::move(element.get_ref<std::string&>()));
        }
        return texts;
    }
}

// Runs `body` with the extracted argument, or answers the argument error without running it.
template <typename T, typename Body>
Answer with_arg(const CommandCall& call, std::string_view key, Body body) {
    // The text from extraction becomes the message of the InvalidArguments error unchanged.
    auto arg = extract_command_arg<T>(call, key);
    if (!arg) {
        return std::unexpected(CommandError{ErrorCode::InvalidArguments, std::move(arg.error())});
    }
    return body(std::move(*arg));
}

// --- the command table --------------------------------------------------------------------------------

struct Command {
    std::string_view name;
    // A plain function pointer, which a lambda without captures converts to, lets the whole table
    // be constexpr.
    Answer (*run)(const CommandCall& call);
};

// Table order sets the order of command_names; adding a command takes only a new entry here.
constexpr std::array COMMANDS{
    Command{"get_snapshot", [](const CommandCall& c) { return snapshot_answer(get_snapshot(c.app)); }},
    // The cycle step itself, run at once on the main thread: without the press delay, the debounce and
    // the guard against overlapping activations that a shortcut press goes through. The focus goes back to
    // where the user was first, so the paste does not land in the main window.
    Command{"trigger_cycle",
            [](const CommandCall& c) -> Answer {
                // The focus error is a bare text, so the page gets a failure of code failed, and
                // the cycle step does not run.
                const auto snapshot = trigger_cycle_from_page(c.app);
                if (!snapshot) {
                    return std::unexpected(snapshot.error());
                }
                return snapshot_answer(*snapshot);
            }},
    Command{"reset_cycle", [](const CommandCall& c) { return snapshot_answer(reset_cycle(c.app)); }},
    Command{"clear_history", [](const CommandCall& c) { return snapshot_answer(clear_history(c.app)); }},
    Command{"remove_history_item",
            [](const CommandCall& c) {
                // The inner lambda captures c by reference; with_arg calls it before returning, so
                // the reference stays valid.
                return with_arg<std::string>(c, "id", [&](const std::string& id) {
                    return snapshot_answer(remove_history_item(c.app, id));
                });
            }},
    Command{"main_window_visible",
            [](const CommandCall& c) { return boolean_answer(main_window_visible(c.app)); }},
    Command{"set_global_shortcuts",
            [](const CommandCall& c) {
                return with_arg<std::vector<std::string>>(
                    c, "shortcuts", [&](const std::vector<std::string>& texts) {
                        return null_or_failure(set_global_shortcuts(c.app, texts));
                    });
            }},
    Command{"clear_global_shortcuts",
            [](const CommandCall& c) { return null_or_failure(clear_global_shortcuts(c.app)); }},
    Command{"set_update_available",
            [](const CommandCall& c) {
                return with_arg<bool>(c, "available", [&](bool available) {
                    return snapshot_answer(set_update_available(c.app, available));
                });
            }},
    Command{"set_image_history_enabled",
            [](const CommandCall& c) {
                return with_arg<bool>(c, "enabled", [&](bool enabled) {
                    return snapshot_answer(set_image_history_enabled(c.app, enabled));
                });
            }},
    Command{"set_confirm_paste_enabled",
            [](const CommandCall& c) {
                return with_arg<bool>(c, "enabled", [&](bool enabled) {
                    return snapshot_answer(set_confirm_paste_enabled(c.app, enabled));
                });
            }},
    Command{"open_external_url",
            [](const CommandCall& c) {
                return with_arg<std::string>(c, "url", [&](const std::string& url) {
                    return null_or_failure(open_external_url(c.app, url));
                });
            }},
    Command{"open_accessibility_settings",
            [](const CommandCall& c) { return null_or_failure(open_accessibility_settings(c.app)); }},
    Command{"open_input_monitoring_settings",
            [](const CommandCall& c) { return null_or_failure(open_input_monitoring_settings(c.app)); }},
    Command{"request_accessibility_permission",
            [](const CommandCall& c) { return snapshot_answer(request_accessibility_permission(c.app)); }},
    Command{"resize_main_window_to_content",
            [](const CommandCall& c) {
                // No range is checked here: zero, negative or fractional heights reach the body
                // unchanged.
                return with_arg<double>(c, "height", [&](double height) {
                    return null_or_failure(resize_main_window_to_content(c.app, height));
                });
            }},
    Command{"keep_main_window_visible_for_native_dialog",
            [](const CommandCall& c) {
                // This body has no failure to report, so it always answers null.
                keep_main_window_visible_for_native_dialog(c.app);
                return null_answer();
            }},
};

// Computed at compile time from COMMANDS, so the name list and the table cannot disagree.
constexpr auto COMMAND_NAMES = [] {
    std::array<std::string_view, COMMANDS.size()> names{};
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
        names[i] = COMMANDS[i].name;
    }
    return names;
}();

} // namespace

std::span<const std::string_view> command_names() {
    // The span views a static array, so it stays valid for the whole run of the process.
    return COMMAND_NAMES;
}

bool dispatch_command(const AppHandle& app, std::string_view name, std::string_view args_json,
                      const CommandReply& reply) {
    // Linear scan with exact, case-sensitive comparison; if two entries shared a name, the first
    // would win.
    for (const Command& command : COMMANDS) {
        if (command.name == name) {
            // reply gets the body's answer or error exactly once, before true is returned.
            reply(command.run(CommandCall{app, name, args_json}));
            return true;
        }
    }
    // An unknown name leaves reply uncalled, so answering that call is left to the caller.
    return false;
}

} // namespace brindle
