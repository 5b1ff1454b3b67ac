#include "platform/environment.hpp"

#include <cstdlib>

namespace brindle {

namespace {

class ProcessEnvironment final : public Environment {
  public:
    std::optional<std::string> variable(std::string_view name) override {
        // getenv needs a terminated name; a name with a NUL in it cannot be set, so it is never found.
        const std::string terminated(name);
        if (terminated.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        const char* value = std::getenv(terminated.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    }
};

} // namespace

Environment& process_environment() {
    static ProcessEnvironment environment;
    return environment;
}

} // namespace brindle
