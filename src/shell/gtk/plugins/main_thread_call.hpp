#pragma once
// Runs a piece of plug-in work on the GTK main thread for a caller on any thread, and waits for its result
// for a bounded time. The core's permission watchers pause the shortcuts from their own threads, while
// X requests on GDK's connection may only be made on the main thread.

#include "shell/shell.hpp"

#include <chrono>
#include <functional>
#include <thread>

namespace brindle::gtk {

// On `main_thread` the work runs at once. From any other thread it is queued on GLib's default main
// context and the caller waits. When the main loop does not take it within `limit` (it is busy for that
// long, or has ended), the work is withdrawn and never runs, and the result is an error: the caller is
// never left hanging and never told "failed" about work that happened after all.
ShellResult call_on_main_thread(std::thread::id main_thread, std::function<ShellResult()> work,
                                std::chrono::milliseconds limit);

} // namespace brindle::gtk
