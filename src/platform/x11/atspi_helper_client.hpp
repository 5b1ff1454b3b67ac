#pragma once
// Brindle's side of the accessibility helper process (atspi_helper_server.hpp): it keeps one helper
// running while the desktop has an accessibility bus, and makes the helper's bounded calls.
//
// A watcher thread follows the owner of org.a11y.Bus on the session bus (its NameOwnerChanged signals,
// so it sleeps while nothing changes). While the name has an owner, a helper runs; when the owner changes
// (the bus launcher was restarted) the helper is replaced, so the new bus is connected afresh; while it
// has none, there is no helper and no caret. A helper that dies is started again after a pause that
// grows while it keeps dying.
//
// A call sends one request and waits for its answer at most `HELPER_CALL_LIMIT`, which covers the
// helper's own limit for the call; an answer that comes later is dropped by its number. Calls are made
// one at a time; a handle the helper gave out is released from whichever thread lets it go.

#include "platform/change_signal.hpp"
#include "platform/x11/atspi_service.hpp"
#include "platform/x11/atspi_wire.hpp"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brindle::x11 {

inline constexpr std::chrono::milliseconds HELPER_CALL_LIMIT = CALL_LIMIT + std::chrono::milliseconds(40);
// How long a new helper has to say it is connected.
inline constexpr std::chrono::milliseconds HELPER_START_LIMIT{5000};

// One running helper: its process and Brindle's end of its socket, closed when the last holder goes.
class HelperConnection {
  public:
    HelperConnection(int fd, pid_t pid) : fd_(fd), pid_(pid) {}
    ~HelperConnection();
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    // Sends `request` (its number is filled in) and gives the answer after its number; nothing when the
    // helper is gone or did not answer in time.
    std::optional<std::string> call(WireRequest request);
    // Tells the helper a handle is no longer held; no answer is waited for.
    void release(std::uint64_t handle);
    pid_t pid() const { return pid_; }
    bool alive() const { return alive_.load(std::memory_order_acquire); }
    void mark_gone() { alive_.store(false, std::memory_order_release); }

  private:
    // An answer to a call that was given up: the handles it hands out are released at once.
    void drop_late_answer(std::uint32_t id, WireReader& reader);

    int fd_;
    pid_t pid_;
    std::atomic<bool> alive_{true};
    // The platform layer sees no lock annotations (they are the core's); these two are call_lock_'s.
    std::mutex call_lock_;
    std::uint32_t next_id_ = 1;
    std::map<std::uint32_t, WireOp> abandoned_; // calls given up, by number
    std::vector<char> buffer_;                  // for the answers, made once
};

class AtspiHelperClient {
  public:
    // `helper_path`: the helper executable. Watches from now on; the first answer of the session bus is
    // in `bus_present` when the constructor returns.
    explicit AtspiHelperClient(std::string helper_path);
    ~AtspiHelperClient();
    AtspiHelperClient(const AtspiHelperClient&) = delete;
    AtspiHelperClient& operator=(const AtspiHelperClient&) = delete;

    // The running helper, null while there is none.
    std::shared_ptr<HelperConnection> connection();
    // Whether the accessibility bus runs (org.a11y.Bus has an owner).
    bool bus_present() const { return bus_present_.load(std::memory_order_acquire); }
    // Announces each change of `bus_present`.
    const ChangeSignal& bus_changes() const { return bus_changes_; }
    // The process id of the running helper, 0 when there is none (for tests).
    pid_t helper_pid();

  private:
    void watch();
    void set_bus_present(bool present);
    // A new helper once it said it is connected; null with `error` saying why not.
    std::shared_ptr<HelperConnection> start_helper(std::string& error);

    std::string helper_path_;
    std::atomic<bool> bus_present_{false};
    ChangeSignal bus_changes_;
    int wake_fd_ = -1;
    std::mutex lock_;
    std::shared_ptr<HelperConnection> current_; // lock_'s
    std::thread watcher_;
};

} // namespace brindle::x11
