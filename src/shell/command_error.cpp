/*
 * Streams a command error for logs, its code's page name before the text: an error made from the
 * plain text "no file" prints as "failed: no file".
 */
#include "shell/command_error.hpp"

#include <ostream>

namespace brindle {

std::ostream& operator<<(std::ostream& out, const CommandError& error) {
    return out << error_code_name(error.code) << ": " << error.message;
}

} // namespace brindle
