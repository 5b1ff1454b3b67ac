#pragma once
// Where the running executable lies, as the system reports it.

#include <expected>
#include <string>

namespace brindle {

class RunningExecutable {
  public:
    virtual ~RunningExecutable() = default;
    // The executable's path (its bytes as the system gives them), or the system's error text.
    virtual std::expected<std::string, std::string> current_executable_path() = 0;
};

} // namespace brindle
