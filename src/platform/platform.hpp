#pragma once
// The platform layer in place of the macOS frameworks: one small interface per capability. The X11
// implementations live in platform/x11, the POSIX ones (clock, process runner, environment, files,
// threads) in platform/posix; tests use the in-memory ones in tests/support. The numbering of keys and
// modifiers is in platform/key_codes.hpp, the accessibility names in platform/ax_names.hpp.

#include "platform/accessibility.hpp"
#include "platform/ax_element.hpp"
#include "platform/ax_names.hpp"
#include "platform/bundle_info.hpp"
#include "platform/diagnostic_log.hpp"
#include "platform/environment.hpp"
#include "platform/event_tap.hpp"
#include "platform/key_codes.hpp"
#include "platform/keyboard_state.hpp"
#include "platform/listen_access.hpp"
#include "platform/native_window.hpp"
#include "platform/pasteboard.hpp"
#include "platform/process_runner.hpp"
#include "platform/running_executable.hpp"
#include "platform/screens.hpp"
#include "platform/synthetic_keyboard.hpp"
#include "platform/system_settings.hpp"
#include "platform/threads.hpp"

namespace brindle {

// Every pointer is borrowed and outlives the application. A pointer marked "absent" may be null.
struct Platform {
    Pasteboard* pasteboard = nullptr;
    Accessibility* accessibility = nullptr;
    // The focused application's accessibility tree, read by the caret probe.
    AccessibilityTree* accessibility_tree = nullptr;
    // Starts the tool that opens web pages in the default browser.
    ProcessRunner* process_runner = nullptr;
    // Absent: no window behaviour to adjust, and the main window is placed on the shell's monitors.
    NativeWindowBehavior* native_window = nullptr;
    Screens* screens = nullptr;
    SyntheticKeyboard* synthetic_keyboard = nullptr;
    ListenAccess* listen_access = nullptr;
    KeyboardEventTaps* event_taps = nullptr;
    RunningExecutable* running_executable = nullptr;
    // The Accessibility and Input Monitoring settings of the permission commands.
    SystemSettings* system_settings = nullptr;
    // Absent: the bundle identifier of the diagnostics is unavailable.
    BundleInfo* bundle_info = nullptr;
    // Absent: no variable is set.
    Environment* environment = nullptr;
    // Where the caret probe's log goes when it is switched on. Absent: nowhere.
    DiagnosticLog* caret_probe_log = nullptr;
    // Absent: the modifiers held now are unknown.
    KeyboardState* keyboard_state = nullptr;
    // Absent: threads are not named, and the large-stack thread is an ordinary one.
    ThreadSupport* threads = nullptr;
};

} // namespace brindle
