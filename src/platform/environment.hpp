#pragma once
// The process environment, read through an interface so that tests set variables without touching the
// process's own (which other threads may read at the same time).

#include <optional>
#include <string>
#include <string_view>

namespace brindle {

class Environment {
  public:
    virtual ~Environment() = default;
    // The value of the variable `name`; none when it is not set (an empty value is a value).
    virtual std::optional<std::string> variable(std::string_view name) = 0;
};

// The environment of this process (brindle_platform_posix).
Environment& process_environment();

} // namespace brindle
