#include "platform/x11/linux_running_executable.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace brindle::x11 {

std::expected<std::string, std::string> LinuxRunningExecutable::current_executable_path() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return std::unexpected(std::string(std::strerror(errno)));
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 2); // the path may have been cut; try with more room
    }
}

} // namespace brindle::x11
