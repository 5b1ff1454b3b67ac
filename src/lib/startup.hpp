#pragma once
// The spine of the process: `run_with` builds the window shell's application, hands it the managed state and
// the three callbacks, and enters the event loop; `setup_app` is the hook the shell calls once the loop
// is ready. The setup hook turns the process into an accessory status-bar application, builds the
// status-bar icon with its menu, hides the main window, shows a first tray status and then starts the
// long-lived threads, in the order of `long_lived_threads()`.

#include "lib/base/app.hpp"
#include "lib/base/fatal_error.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr std::string_view TRAY_INITIAL_TOOLTIP = "Brindle - 0 saved clips";
inline constexpr std::size_t APP_CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

// One long-lived thread of the setup hook. Its body owns its handle of the application and runs for
// the life of the process.
struct LongLivedThread {
    std::string_view name; // the body's name, for readers of the table and for tests
    void (*body)(const AppHandle& app);
    // The name the system shows for the thread (at most 15 bytes), so profilers and the desktop
    // benchmark can tell the threads apart.
    std::string_view thread_name = {};
};

// The long-lived threads in the order the setup hook starts them.
std::span<const LongLivedThread> long_lived_threads();

// Runs Brindle over a given shell and platform (the desktop run passes the real ones); returns the event
// loop's exit code, with which the caller ends the process through `end_process`. Fatal errors still end the
// process at once.
int run_with(Shell& shell, Platform platform, Clock& clock);

// The setup hook. Runs on the main thread, once. A failure to build the tray menu or icon is returned;
// everything else goes on whatever happens.
ShellResult setup_app(const AppHandle& app);

// The setup hook starting `threads` in place of `long_lived_threads()`; tests pass bodies that end.
ShellResult setup_app(const AppHandle& app, std::span<const LongLivedThread> threads);

// One enabled menu item without a keyboard accelerator, constructed on the main thread through
// `run_on_main_thread`; the caller waits for it on a one-shot channel.
std::expected<MenuItem, std::string> create_tray_menu_item(const AppHandle& app, std::string_view id,
                                                           std::string_view caption);

// How a shell runs the setup hook: a failing hook ends the process at once with "Failed to setup app:
// error encountered during setup hook: " and the hook's error text.
void call_setup_hook(const SetupHook& hook);

} // namespace brindle
