#pragma once
// The processes a test's Brindle started, read from /proc: for checks on what its web processes and its
// own process hold.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace brindle::testing {

// The whole file, or nothing when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// The process's name as the kernel keeps it (15 characters at most).
std::string comm_of(pid_t pid);
// Every process below `root`, found through the parent field of /proc/PID/stat.
std::vector<pid_t> descendants(pid_t root);
// The WebKit web processes below `brindle`.
std::vector<pid_t> web_processes(pid_t brindle);

} // namespace brindle::testing
