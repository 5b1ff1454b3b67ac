#pragma once
// The hand-off to the GTK main thread. Work posted from another thread is queued and run by the GLib
// main loop of the default context, in the order it was posted; work posted on the main thread runs at
// once, inside the call. `call` additionally waits for the result; `call_within` waits a bounded time.
//
// When the event loop has ended, `close` drops everything still queued and refuses later posts: a
// caller that waits for a dropped task is woken with an error, so a thread blocked in a window or tray
// operation never hangs while the process is ending.

#include "platform/thread_annotations.hpp"

#include <cassert>
#include <chrono>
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

// The main thread is a capability too: members only the main thread may touch are GUARDED_BY the
// MainThread, and code reaches them after `assert_main_thread` (or in a function that REQUIRES it).
class CAPABILITY("main thread") MainThread {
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
        return call_waiting(std::move(fn), std::nullopt);
    }

    // As `call`, but a caller on another thread waits at most `limit`. When the main loop has not taken
    // the work by then (it is busy for that long, or has ended), the work is withdrawn and never runs, and
    // the result is an error: the caller is never left hanging and never told "failed" about work that
    // happened after all. For X requests that callers on any thread need answered (the key grabs).
    template <typename Fn>
    auto call_within(Fn fn, std::chrono::milliseconds limit) -> std::invoke_result_t<Fn&> {
        return call_waiting(std::move(fn), limit);
    }

    // Ends the hand-off: drops what is queued (waking its waiters) and refuses later posts.
    void close();

    // For members that only the main thread may touch: the analysis takes the capability as held after
    // it, and a debug build stops at a call from any other thread.
    void assert_main_thread() const ASSERT_CAPABILITY(this) { assert(is_main_thread()); }

  private:
    // One call's result. The work runs under `lock`, so a waiter that gives up either finds it done or
    // withdraws it before it starts, never in between.
    template <typename Result> struct Handoff {
        Mutex lock;
        std::condition_variable_any done;
        std::optional<Result> result GUARDED_BY(lock);
        bool withdrawn GUARDED_BY(lock) = false;

        template <typename Fn> void run(Fn& fn) {
            {
                MutexLock guard(lock);
                if (result || withdrawn) {
                    return;
                }
                result.emplace(fn());
            }
            done.notify_all();
        }
        void settle(Result value) {
            {
                MutexLock guard(lock);
                if (result) {
                    return;
                }
                result.emplace(std::move(value));
            }
            done.notify_all();
        }
        Result wait(std::optional<std::chrono::milliseconds> limit) {
            MutexLock guard(lock);
            const auto deadline =
                std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
            while (!result) {
                if (!limit) {
                    done.wait(lock);
                } else if (done.wait_until(lock, deadline) == std::cv_status::timeout && !result) {
                    withdrawn = true;
                    return std::unexpected("the main thread did not take the request within " +
                                           std::to_string(limit->count()) + " ms");
                }
            }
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

    template <typename Fn>
    auto call_waiting(Fn fn, std::optional<std::chrono::milliseconds> limit) -> std::invoke_result_t<Fn&> {
        using Result = std::invoke_result_t<Fn&>;
        if (is_main_thread()) {
            return fn();
        }
        auto handoff = std::make_shared<Handoff<Result>>();
        DropGuard<Result> guard{handoff};
        const bool posted =
            post([fn = std::move(fn), guard = std::move(guard)]() mutable { guard.handoff->run(fn); });
        if (!posted) {
            return std::unexpected(std::string(LOOP_ENDED_TEXT));
        }
        return handoff->wait(limit);
    }

    static int dispatch(void* self);
    void run_queued();

    std::thread::id main_id_;
    Mutex lock_;
    std::deque<std::move_only_function<void()>> queue_ GUARDED_BY(lock_);
    bool scheduled_ GUARDED_BY(lock_) = false;
    bool closed_ GUARDED_BY(lock_) = false;
};

} // namespace brindle::gtk
