#pragma once
// A fresh application handle over the in-memory shell and platform, with a manual clock. Each test builds
// its own, so no state leaks from one test into another. The shell declares a "main" and an "overlay"
// window, as the configuration does.

#include "lib/base/app.hpp"
#include "support/fake_ax_tree.hpp"
#include "support/fake_keyboard.hpp"
#include "support/fake_native_window.hpp"
#include "support/fake_platform.hpp"
#include "support/fake_process_runner.hpp"
#include "support/fake_running_executable.hpp"
#include "support/fake_screens.hpp"
#include "support/fake_shell.hpp"
#include "support/fake_system.hpp"
#include "support/manual_clock.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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

    ~TestApp() { settle_detached_threads(); }
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    // Detached threads (overlay auto-hide watchers, caret probes) use the shell and the clock. Makes every
    // watcher stale, moves time on so that pausing ones look again, runs what they posted, and waits until
    // all have ended; a thread that never ends fails the run.
    void settle_detached_threads() {
        app.values().OVERLAY_GENERATION.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (app.running_detached_threads() > 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fputs("TestApp: a detached thread did not end\n", stderr);
                std::abort();
            }
            clock.advance(60);
            shell.drain_main_thread();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        shell.drain_main_thread();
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
    FakeAxTree ax_tree;
    FakeProcessRunner process_runner;
    FakeNativeWindows native_window;
    FakeScreens screens;
    ManualClock clock;
    FakeSyntheticKeyboard keyboard{clock};
    FakeListenAccess listen_access;
    FakeEventTaps event_taps;
    FakeRunningExecutable executable;
    FakeSystemSettings system_settings;
    FakeBundleInfo bundle_info;
    FakeEnvironment environment;
    FakeDiagnosticLog caret_probe_log;
    FakeKeyboardState keyboard_state;
    FakeThreads threads;
    AppHandle app{shell,
                  Platform{.pasteboard = &pasteboard,
                           .accessibility = &accessibility,
                           .accessibility_tree = &ax_tree,
                           .process_runner = &process_runner,
                           .native_window = &native_window,
                           .screens = &screens,
                           .synthetic_keyboard = &keyboard,
                           .listen_access = &listen_access,
                           .event_taps = &event_taps,
                           .running_executable = &executable,
                           .system_settings = &system_settings,
                           .bundle_info = &bundle_info,
                           .environment = &environment,
                           .caret_probe_log = &caret_probe_log,
                           .keyboard_state = &keyboard_state,
                           .threads = &threads},
                  clock};
};

} // namespace brindle::testing
