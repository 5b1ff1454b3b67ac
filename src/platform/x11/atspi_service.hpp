#pragma once
// The accessibility bus, through libatspi, on a thread of its own.
//
// libatspi is not thread-safe: its objects, caches and event listeners belong to one main context. So
// every AT-SPI call is made on one thread that runs a private GLib main context (never the default one,
// which the GTK shell runs), and callers hand their work to it and wait for the answer with a limit.
// The focus events that the listener keeps arrive on the same thread, and so do the caret events after
// which the focused element's caret snapshot is read again.
//
// Every call is bounded twice: libatspi's D-Bus timeout is short, and the caller never waits longer than
// `CALL_LIMIT` for its answer. An application that lets a call run out of time is then refused at once
// for a while, so a hanging target costs one probe, not every call of it and not the session.

#include "platform/x11/caret_snapshot.hpp"

#include <atspi/atspi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace brindle::x11 {

// libatspi's timeout of one D-Bus call. Some reads make a few calls, and the first that runs out of time
// has to leave the caret probe (250 ms in all) time for the rest, which the caret snapshot answers then.
inline constexpr int ATSPI_DBUS_TIMEOUT_MS = 50;
// The longest a caller waits for its call, queueing included: long enough for a read whose calls run
// out of time three times (libatspi asks again for some), so the caret snapshot still gets to answer.
inline constexpr std::chrono::milliseconds CALL_LIMIT{180};
// How long an application that let a call run out of time is refused.
inline constexpr std::uint64_t UNRESPONSIVE_MS = 1000;

// The parts of the service that outlive it for as long as an element still refers to them.
struct AtspiCore {
    ~AtspiCore() {
        if (context != nullptr) {
            g_main_context_unref(context);
        }
    }
    GMainContext* context = nullptr;
    std::thread::id thread;
    std::atomic<bool> alive{false};

    // AT-SPI thread only.
    AtspiAccessible* focused = nullptr;                      // from the last focus event, with a reference
    std::map<std::string, std::uint64_t> unresponsive_until; // bus name -> monotonic ms
    CaretSnapshot snapshot;                                  // of the focused element
    GSource* snapshot_timer = nullptr;                       // the pending snapshot read
    int snapshot_retries = 0;                                // left for the pending read

    // Runs `work` on the AT-SPI thread; false when it did not finish within `limit` (it may still run
    // later, so it owns everything it touches) or the service is not running.
    bool run(std::function<void()> work, std::chrono::milliseconds limit = CALL_LIMIT);
    // Hands `work` to the thread without waiting (releasing references, for one).
    void post(std::function<void()> work);
    bool on_thread() const { return std::this_thread::get_id() == thread; }
};

class AtspiService {
  public:
    // The process's service, connected to the accessibility bus when first asked for; the error says why
    // there is none (no session bus, no accessibility bus, libatspi refused).
    static std::expected<AtspiService*, std::string> shared();
    ~AtspiService();

    const std::shared_ptr<AtspiCore>& core() const { return core_; }
    // Whether the accessibility bus is still connected.
    bool connected() const;
    // The accessibility bus connection, null before it was made; used on the AT-SPI thread only.
    DBusConnection* bus() const { return bus_.load(); }

  private:
    AtspiService() = default;
    static std::expected<std::unique_ptr<AtspiService>, std::string> start();
    void run(std::promise<std::optional<std::string>>& started);

    std::shared_ptr<AtspiCore> core_ = std::make_shared<AtspiCore>();
    GMainLoop* loop_ = nullptr;
    std::atomic<DBusConnection*> bus_{nullptr};
    std::thread thread_;
};

// Whether `accessible`'s application is refused for now, and the note that it just let a call run out
// of time. AT-SPI thread only.
bool is_unresponsive(AtspiCore& core, AtspiAccessible* accessible);
// Whether a call started at `started_ms` has taken about as long as libatspi lets one wait.
bool ran_out_of_time(std::uint64_t started_ms);
void note_slow_call(AtspiCore& core, AtspiAccessible* accessible, std::uint64_t started_ms);

} // namespace brindle::x11
