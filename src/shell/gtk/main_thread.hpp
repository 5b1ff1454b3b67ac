#pragma once
// The hand-off to the GTK main thread. Work posted from another thread is queued and run by the GLib
// main loop of the default context, in the order it was posted; work posted on the main thread runs at
// once, inside the call. `call` additionally waits for the result.
//
// When the event loop has ended, `close` drops everything still queued and refuses later posts: a
// caller that waits for a dropped task is woken with an error, so a thread blocked in a window or tray
// operation never hangs while the process is ending.

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace brindle::gtk {

inline constexpr std::string_view LOOP_ENDED_TEXT = "Brindle's event loop has ended.";

class MainThread {
  public:
    // The calling thread becomes the main thread.
    MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    [[nodiscard]] bool is_main_thread() const { return std::this_thread::get_id() == main_id_; }

    // Runs `task` at once on the main thread; queues it from any other. False (and the task dropped
    // unrun) once the loop has ended.
    bool post(std::move_only_function<void()> task);

    // Runs `fn` on the main thread and returns its result; from another thread the caller blocks until
    // it has run, or gets LOOP_ENDED_TEXT when it was dropped.
    template <typename Fn> auto call(Fn fn) -> std::invoke_result_t<Fn&> {
        using Result = std::invoke_result_t<Fn&>;
        if (is_main_thread()) {
            return fn();
        }
        auto handoff = std::make_shared<Handoff<Result>>();
        DropGuard<Result> guard{handoff};
        const bool posted =
            post([fn = std::move(fn), guard = std::move(guard)]() mutable { guard.handoff->settle(fn()); });
        if (!posted) {
            return std::unexpected(std::string(LOOP_ENDED_TEXT));
        }
        return handoff->wait();
    }

    // Ends the hand-off: drops what is queued (waking its waiters) and refuses later posts.
    void close();

  private:
    template <typename Result> struct Handoff {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Result> result;

        void settle(Result value) {
            {
                std::lock_guard guard(lock);
                if (result) {
                    return;
                }
                result.emplace(std::move(value));
            }
            done.notify_all();
        }
        Result wait() {
            std::unique_lock guard(lock);
            done.wait(guard, [this] { return result.has_value(); });
            return std::move(*result);
        }
    };

    // Settles the hand-off with the loop-ended error when the task is destroyed without having run.
    template <typename Result> struct DropGuard {
        std::shared_ptr<Handoff<Result>> handoff;
        DropGuard(std::shared_ptr<Handoff<Result>> h) : handoff(std::move(h)) {}
        DropGuard(DropGuard&&) noexcept = default;
        DropGuard& operator=(DropGuard&&) noexcept = default;
        ~DropGuard() {
            if (handoff) {
                handoff->settle(std::unexpected(std::string(LOOP_ENDED_TEXT)));
            }
        }
    };

    static int dispatch(void* self);
    void run_queued();

    std::thread::id main_id_;
    std::mutex lock_;
    std::deque<std::move_only_function<void()>> queue_;
    bool scheduled_ = false;
    bool closed_ = false;
};

} // namespace brindle::gtk
