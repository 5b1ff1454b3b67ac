#pragma once
// A fresh application handle over the in-memory shell and platform, with a manual clock. Each test builds
// its own, so no state leaks from one test into another. The shell declares a "main" and an "overlay"
// window, as the configuration does.

#include "lib/app.hpp"
#include "support/fake_keyboard.hpp"
#include "support/fake_native_window.hpp"
#include "support/fake_platform.hpp"
#include "support/fake_process_runner.hpp"
#include "support/fake_running_executable.hpp"
#include "support/fake_screens.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_tool_runner.hpp"
#include "support/manual_clock.hpp"

namespace brindle::testing {

struct TestApp {
    TestApp() {
        FakeWindow main_window;
        main_window.visible = true;
        shell.add_window("main", main_window);
        shell.add_window("overlay");
        // The native window calls join the shell's log, so their order against the shell's is visible.
        native_window.set_observer([this](const std::string& call) { shell.note("native " + call); });
    }

    // Marks both permissions granted and the keyboard watcher ready: the state in which capture and
    // pasting run.
    void grant_everything() {
        accessibility.trusted = true;
        app.values().INPUT_MONITORING_TRUSTED = true;
        app.values().KEYBOARD_WATCHER_READY = true;
    }

    template <typename Fn> auto with_state(Fn&& fn) {
        return app.lookup_app_state().with_locked(std::forward<Fn>(fn));
    }

    FakeShell shell;
    FakePasteboard pasteboard;
    FakeAccessibility accessibility;
    FakeProcessRunner process_runner;
    FakeNativeWindows native_window;
    FakeScreens screens;
    ManualClock clock;
    FakeSyntheticKeyboard keyboard{clock};
    FakeListenAccess listen_access;
    FakeEventTaps event_taps;
    FakeToolRunner tools;
    FakeRunningExecutable executable;
    AppHandle app{shell,
                  Platform{.pasteboard = &pasteboard,
                           .accessibility = &accessibility,
                           .process_runner = &process_runner,
                           .native_window = &native_window,
                           .screens = &screens,
                           .synthetic_keyboard = &keyboard,
                           .listen_access = &listen_access,
                           .event_taps = &event_taps,
                           .tool_runner = &tools,
                           .running_executable = &executable},
                  clock};
};

} // namespace brindle::testing
