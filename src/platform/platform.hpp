#pragma once
// The platform layer in place of the macOS frameworks: one small interface per capability. The X11
// implementations live in platform/x11; tests use the in-memory ones in tests/support.

#include "platform/accessibility.hpp"
#include "platform/pasteboard.hpp"
#include "platform/process_runner.hpp"

namespace brindle {

struct Platform {
    Pasteboard* pasteboard = nullptr;
    Accessibility* accessibility = nullptr;
    ProcessRunner* process_runner = nullptr;
};

} // namespace brindle
