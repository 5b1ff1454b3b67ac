#pragma once
// Why a page command failed, in a form a program can read: a code from a small fixed set beside the text
// the user is shown. The page decides on the code, never on the words of the text, so a text can change
// without changing what the page does. The bridge hands both to the page as {ok: false, code, error}
// (docs/page-bridge.md).
//
// A plain text converts to an error of code `failed`, so a command body that has nothing more particular
// to say answers as before.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace brindle {

enum class ErrorCode : std::uint8_t {
    Failed,           // the command ran and could not do what was asked; the text says why
    InvalidCall,      // the call itself could not be read (not a JSON object, no command name, too large)
    InvalidArguments, // an argument is missing or of the wrong type or range
    UnknownCommand,   // no command, or no command of the plug-in, has that name
    Refused,          // this page may not call the command, or the page is not Brindle's own
    Unavailable,      // the plug-in that serves the command is not part of this build
    InvalidShortcut,  // a shortcut text that the shortcut grammar cannot read; nothing was changed
};

// The names the page sees, in the order of the enumeration.
inline constexpr std::array<std::string_view, 7> ERROR_CODE_NAMES{
    "failed",  "invalid_call", "invalid_arguments", "unknown_command",
    "refused", "unavailable",  "invalid_shortcut",
};

constexpr std::string_view error_code_name(ErrorCode code) {
    return ERROR_CODE_NAMES[static_cast<std::size_t>(code)];
}

struct CommandError {
    ErrorCode code = ErrorCode::Failed;
    std::string message;

    CommandError(ErrorCode c, std::string text) : code(c), message(std::move(text)) {}
    // Implicit on purpose: a text is a failure of code `failed`.
    CommandError(std::string text) : message(std::move(text)) {}
    CommandError(const char* text) : message(text) {}
};

// "<code>: <text>", for logs and test messages.
std::ostream& operator<<(std::ostream& out, const CommandError& error);

} // namespace brindle
