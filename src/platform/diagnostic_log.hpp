#pragma once
// An append-only diagnostics file, such as the caret probe's log. The core decides whether and what to
// log; the platform decides where the file lies and writes it. Tests use an in-memory log.

#include "platform/environment.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

class DiagnosticLog {
  public:
    virtual ~DiagnosticLog() = default;
    // Appends every line, each followed by a newline, creating the file and its missing folders. Every
    // failure is silent: the log stays unwritten, or partly written when only some lines fail.
    virtual void append_lines(const std::vector<std::string>& lines) = 0;
};

// The file of the caret probe's log: "$XDG_STATE_HOME/brindle/ax-position.log", with "~/.local/state" in
// place of an unset, empty or relative XDG_STATE_HOME; none when that needs HOME and HOME is unset or
// empty.
std::optional<std::string> caret_probe_log_path(Environment& environment);

// A log that appends to the file at `path` (none: a log that writes nothing), creating missing folders
// with mode 0700 and the file with 0600: what the probe logs is read from other programs' windows. A file
// that is already there with wider permissions is narrowed to 0600 (brindle_platform_posix).
std::unique_ptr<DiagnosticLog> make_file_log(std::optional<std::string> path);

} // namespace brindle
