#include "platform/posix/child_process.hpp"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace brindle::posix {

namespace {

// The parent's pid from /proc/<pid>/stat: the field after the state, which follows the last ')' (the
// command name in parentheses may itself hold ')' and spaces).
std::optional<pid_t> parent_of(std::string_view pid) {
    std::ifstream file("/proc/" + std::string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) {
        return std::nullopt;
    }
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
        return std::nullopt;
    }
    return static_cast<pid_t>(parent);
}

} // namespace

void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a reaper the child stays a zombie until Brindle exits; it runs all the same.
    }
}

std::expected<pid_t, std::string> start_detached(std::span<const std::string> argv) {
    if (argv.empty()) {
        return std::unexpected(std::string("no program to start"));
    }
    std::vector<std::string> copies(argv.begin(), argv.end());
    std::vector<char*> pointers;
    for (std::string& arg : copies) {
        // An argument vector element ends at its first NUL; cutting an argument short there would start
        // the program with something other than what was asked for.
        if (arg.find('\0') != std::string::npos) {
            return std::unexpected(std::string("the argument holds a NUL character"));
        }
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    if (const int rc = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ); rc != 0) {
        return std::unexpected(std::string(std::strerror(rc)));
    }
    reap_in_background(pid);
    return pid;
}

void reap_inherited_children() {
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(proc)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        if (parent_of(name) == self) {
            reap_in_background(static_cast<pid_t>(std::atoi(entry->d_name)));
        }
    }
    closedir(proc);
}

} // namespace brindle::posix
