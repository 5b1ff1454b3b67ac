#pragma once
// A one-value channel between two threads. The receiving side waits for the value, optionally until a
// deadline on the application's monotonic clock; it learns when every sender is gone without having sent, so
// a worker that ends early is told apart from one that is merely slow. A send after the receiver has gone is
// dropped, so a late worker never blocks and never touches the caller's stack.
//
// Senders are copyable (a task handed to the shell must be), and the channel counts as closed once the
// last copy is destroyed.

#include "platform/clock.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brindle {

namespace one_shot_detail {

template <typename T> struct Core {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<T> value;
    bool closed = false;

    void close() {
        {
            std::lock_guard guard(lock);
            closed = true;
        }
        changed.notify_all();
    }
};

// Closes the channel when the last sender copy goes away.
template <typename T> struct SenderToken {
    explicit SenderToken(std::shared_ptr<Core<T>> c) : core(std::move(c)) {}
    SenderToken(const SenderToken&) = delete;
    SenderToken& operator=(const SenderToken&) = delete;
    ~SenderToken() { core->close(); }
    std::shared_ptr<Core<T>> core;
};

} // namespace one_shot_detail

template <typename T> class OneShotSender {
  public:
    explicit OneShotSender(std::shared_ptr<one_shot_detail::Core<T>> core)
        : token_(std::make_shared<one_shot_detail::SenderToken<T>>(std::move(core))) {}

    // Hands over the value; only the first send counts.
    void send(T value) const {
        auto& core = *token_->core;
        {
            std::lock_guard guard(core.lock);
            if (core.value) {
                return;
            }
            core.value.emplace(std::move(value));
        }
        core.changed.notify_all();
    }

  private:
    std::shared_ptr<one_shot_detail::SenderToken<T>> token_;
};

enum class ReceiveStatus { Received, TimedOut, Closed };

template <typename T> struct Received {
    ReceiveStatus status = ReceiveStatus::Closed;
    std::optional<T> value; // set exactly when status is Received
};

template <typename T> class OneShotReceiver {
  public:
    explicit OneShotReceiver(std::shared_ptr<one_shot_detail::Core<T>> core) : core_(std::move(core)) {}

    // Waits until a value arrives or every sender is gone.
    Received<T> receive() {
        return wait([](auto& guard, auto& cv, auto ready) { cv.wait(guard, ready); });
    }

    // As receive(), but gives up when `clock`'s monotonic time reaches `deadline_ms`, so a manual clock in
    // a test decides the timeout.
    Received<T> receive_until(Clock& clock, std::uint64_t deadline_ms) {
        return wait(
            [&](auto& guard, auto& cv, auto ready) { clock.wait_until_ms(cv, guard, deadline_ms, ready); });
    }

  private:
    template <typename Wait> Received<T> wait(Wait&& wait_for) {
        std::unique_lock guard(core_->lock);
        wait_for(guard, core_->changed, [this] { return core_->value.has_value() || core_->closed; });
        Received<T> result;
        if (core_->value) {
            result.status = ReceiveStatus::Received;
            result.value = std::move(core_->value);
            core_->value.reset();
        } else {
            result.status = core_->closed ? ReceiveStatus::Closed : ReceiveStatus::TimedOut;
        }
        return result;
    }

    std::shared_ptr<one_shot_detail::Core<T>> core_;
};

template <typename T> std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
    auto core = std::make_shared<one_shot_detail::Core<T>>();
    return {OneShotSender<T>(core), OneShotReceiver<T>(core)};
}

} // namespace brindle
