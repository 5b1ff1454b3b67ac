#pragma once
// The page's command surface. The window shell hands every command call of either page to
// `dispatch_command` on the main thread: a name, the JSON object of named arguments and a responder.
// Names are matched exactly against the seventeen commands; a known command answers exactly once, with a
// JSON value or an error: its code (shell/command_error.hpp) and its text.
//
// The arguments come from a web page and are outside input. They are parsed without exceptions, bounded in
// size, and checked for their key and JSON type before a command body runs; a missing or mistyped argument
// is answered with an argument error (code `invalid_arguments`) naming the command and the key, and the
// body does not run.

#include "lib/base/app.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace brindle {

// Argument texts longer than this are refused unread; the page's real arguments are a few hundred bytes.
inline constexpr std::size_t MAX_COMMAND_ARGS_BYTES = 64 * 1024;

// The names of the seventeen commands, in the order of the command table: the one list of them.
std::span<const std::string_view> command_names();

// Runs the command `name` and answers it through `reply`. Returns false, without calling `reply`, when no
// command has that name; true after the command has answered. Called on the main thread.
bool dispatch_command(const AppHandle& app, std::string_view name, std::string_view args_json,
                      const CommandReply& reply);

} // namespace brindle
