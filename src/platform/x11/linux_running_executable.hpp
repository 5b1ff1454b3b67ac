#pragma once
// The running executable's path, from the kernel's /proc/self/exe link.

#include "platform/running_executable.hpp"

namespace brindle::x11 {

class LinuxRunningExecutable final : public RunningExecutable {
  public:
    std::expected<std::string, std::string> current_executable_path() override;
};

} // namespace brindle::x11
