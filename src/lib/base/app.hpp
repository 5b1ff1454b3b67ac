#pragma once
// AppHandle: the one handle through which every thread and command reaches the shell, the platform, the
// clock, the managed BrindleState and the process-wide values. It is cheap to copy (a shared pointer);
// each long-lived thread owns its own copy. Tests build a fresh handle over the in-memory shell and
// platform, so no test leaks state into another.

#include "lib/base/process_values.hpp"
#include "lib/base/state.hpp"
#include "platform/clock.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace brindle {

struct AppContext {
    AppContext(Shell& s, Platform p, Clock& c) : shell(s), platform(p), clock(c) {}

    Shell& shell;
    Platform platform;
    Clock& clock;
    BrindleState state;
    ProcessValues values;
    // Short-lived detached threads started through `spawn_detached` that have not finished yet.
    std::atomic<int> detached_threads{0};
};

class AppHandle {
  public:
    AppHandle(Shell& shell, Platform platform, Clock& clock)
        : context_(std::make_shared<AppContext>(shell, platform, clock)) {}

    [[nodiscard]] Shell& shell() const { return context_->shell; }
    [[nodiscard]] Platform& platform() const { return context_->platform; }
    [[nodiscard]] Clock& clock() const { return context_->clock; }
    [[nodiscard]] ProcessValues& values() const { return context_->values; }
    // The managed state; always found, since it is created together with the handle.
    [[nodiscard]] BrindleState& lookup_app_state() const { return context_->state; }

    // Runs `body` on a new detached thread (unnamed, default stack size); false when no thread could be
    // started. Such threads (overlay watchers, caret probes) are counted while they run, so that a test
    // can wait for them before it takes the shell and the clock down.
    template <typename Body> [[nodiscard]] bool spawn_detached(Body body) const {
        context_->detached_threads.fetch_add(1);
        try {
            std::thread([context = context_, body = std::move(body)]() mutable {
                body();
                context->detached_threads.fetch_sub(1);
            }).detach();
        } catch (const std::system_error&) {
            context_->detached_threads.fetch_sub(1);
            return false;
        }
        return true;
    }
    [[nodiscard]] int running_detached_threads() const { return context_->detached_threads.load(); }

  private:
    std::shared_ptr<AppContext> context_;
};

// A copy for a thread or a closure to own.
inline AppHandle clone_app_handle(const AppHandle& app) {
    return app;
}

} // namespace brindle
