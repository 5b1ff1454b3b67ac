#pragma once
// The platform layer in place of the macOS frameworks: one small interface per capability. The X11
// implementations live in platform/x11; tests use the in-memory ones in tests/support.

#include "platform/accessibility.hpp"
#include "platform/ax_element.hpp"
#include "platform/event_tap.hpp"
#include "platform/listen_access.hpp"
#include "platform/native_window.hpp"
#include "platform/pasteboard.hpp"
#include "platform/process_runner.hpp"
#include "platform/running_executable.hpp"
#include "platform/screens.hpp"
#include "platform/synthetic_keyboard.hpp"
#include "platform/tool_runner.hpp"

namespace brindle {

struct Platform {
    Pasteboard* pasteboard = nullptr;
    Accessibility* accessibility = nullptr;
    // The focused application's accessibility tree, read by the caret probe.
    AccessibilityTree* accessibility_tree = nullptr;
    ProcessRunner* process_runner = nullptr;
    // Absent: no window behaviour to adjust, and the main window is placed on the shell's monitors.
    NativeWindowBehavior* native_window = nullptr;
    Screens* screens = nullptr;
    SyntheticKeyboard* synthetic_keyboard = nullptr;
    ListenAccess* listen_access = nullptr;
    KeyboardEventTaps* event_taps = nullptr;
    ToolRunner* tool_runner = nullptr;
    RunningExecutable* running_executable = nullptr;
};

} // namespace brindle
