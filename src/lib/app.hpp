#pragma once
// AppHandle: the one handle through which every thread and command reaches the shell, the platform, the
// clock, the managed BrindleState and the process-wide values. It is cheap to copy (a shared pointer);
// each long-lived thread owns its own copy. Tests build a fresh handle over the in-memory shell and
// platform, so no test leaks state into another.

#include "lib/process_values.hpp"
#include "lib/state.hpp"
#include "platform/clock.hpp"
#include "platform/platform.hpp"
#include "shell/shell.hpp"

#include <memory>

namespace brindle {

struct AppContext {
    AppContext(Shell& s, Platform p, Clock& c) : shell(s), platform(p), clock(c) {}

    Shell& shell;
    Platform platform;
    Clock& clock;
    BrindleState state;
    ProcessValues values;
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
    // How many copies of this handle exist. Detached threads (overlay watchers, caret probes) own copies,
    // so tests wait for it to fall back before they take the shell and the clock down.
    [[nodiscard]] long holder_count() const { return context_.use_count(); }

  private:
    std::shared_ptr<AppContext> context_;
};

// A copy for a thread or a closure to own.
inline AppHandle clone_app_handle(const AppHandle& app) { return app; }

} // namespace brindle
