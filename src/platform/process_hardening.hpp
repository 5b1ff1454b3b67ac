#pragma once
// What Brindle does to its own process before anything else: it holds what the user copies, passwords
// among them, so no crash may write that to disk, and what it writes down is for the user alone.

#include <expected>
#include <string>

namespace brindle {

// Marks the process not dumpable (no core file, and no other program of the user may attach to it or
// read its memory) and sets its core size limit to 0, soft and hard. The limit is inherited by every
// process started afterwards, WebKit's web processes among them, which an exec makes dumpable again.
// The error names the step that failed; the steps after it are still taken (brindle_platform_posix).
std::expected<void, std::string> keep_memory_out_of_core_dumps();

// Sets the umask to 077, so that every file and folder the process creates from now on, and those of the
// processes it starts (WebKit's local storage and caches among them), is the user's alone.
void keep_new_files_private();

} // namespace brindle
