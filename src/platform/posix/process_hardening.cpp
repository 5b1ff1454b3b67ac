#include "platform/process_hardening.hpp"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace brindle {

std::expected<void, std::string> keep_memory_out_of_core_dumps() {
    std::string failed;
    const auto note = [&failed](const char* step) {
        if (failed.empty()) {
            failed = std::string(step) + ": " + std::strerror(errno);
        }
    };
    // The limit matters on its own: a crash collector behind a core pipe honours it, and the children
    // keep it across their exec, where the not-dumpable mark is lost.
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        note("the core size limit could not be set to 0");
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        note("the process could not be marked not dumpable");
    }
    if (!failed.empty()) {
        return std::unexpected(failed);
    }
    return {};
}

void keep_new_files_private() {
    ::umask(077);
}

} // namespace brindle
