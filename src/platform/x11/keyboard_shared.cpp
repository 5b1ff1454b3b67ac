#include "platform/x11/keyboard_shared.hpp"

#include <algorithm>

namespace brindle::x11 {

namespace {

// A slot holds the time the expectation ends (monotonic ms, 47 bits), the direction and the key code.
std::uint64_t encode(unsigned code, bool press, std::uint64_t until_ms) {
    return (until_ms << 17) | (static_cast<std::uint64_t>(press) << 16) | (code & 0xFF);
}

struct Slot {
    unsigned code;
    bool press;
    std::uint64_t until_ms;
};

Slot decode(std::uint64_t value) {
    return {static_cast<unsigned>(value & 0xFF), ((value >> 16) & 1) != 0, value >> 17};
}

} // namespace

void KeyboardShared::expect_posted(unsigned code, bool press) {
    const std::uint64_t now = monotonic_ms();
    const std::uint64_t value = encode(code, press, now + POSTED_LIFETIME_MS);
    for (auto& slot : posted_) {
        std::uint64_t current = slot.load(std::memory_order_acquire);
        // A free slot, or one whose expectation has run out.
        while (current == 0 || decode(current).until_ms < now) {
            if (slot.compare_exchange_weak(current, value, std::memory_order_acq_rel)) {
                return;
            }
        }
    }
    // Every slot is taken by a live expectation: far more keys in flight than a keystroke posts. The
    // key will be taken for the user's, which at worst ends a cycle early.
}

bool KeyboardShared::take_posted(unsigned code, bool press) {
    const std::uint64_t now = monotonic_ms();
    for (auto& slot : posted_) {
        std::uint64_t current = slot.load(std::memory_order_acquire);
        if (current == 0) {
            continue;
        }
        const Slot s = decode(current);
        if (s.code == (code & 0xFF) && s.press == press && s.until_ms >= now &&
            slot.compare_exchange_strong(current, 0, std::memory_order_acq_rel)) {
            return true;
        }
    }
    return false;
}

void KeyboardShared::set_user_key(unsigned code, bool down) {
    if (code >= 256) {
        return;
    }
    const std::uint64_t bit = std::uint64_t{1} << (code % 64);
    if (down) {
        user_keys_[code / 64].fetch_or(bit, std::memory_order_release);
    } else {
        user_keys_[code / 64].fetch_and(~bit, std::memory_order_release);
    }
}

void KeyboardShared::reset_user_keys(const KeySet& down) {
    for (std::size_t i = 0; i < 4; ++i) {
        user_keys_[i].store(down.bits[i], std::memory_order_release);
    }
}

bool KeyboardShared::user_holds(unsigned code) const {
    return code < 256 && ((user_keys_[code / 64].load(std::memory_order_acquire) >> (code % 64)) & 1) != 0;
}

void KeyboardShared::set_fence_window(Window window) {
    fence_window_.store(window, std::memory_order_release);
    fence_changed_.notify_all();
}

void KeyboardShared::fence_seen(std::uint64_t number) {
    {
        MutexLock guard(fence_lock_);
        fence_seen_ = std::max(fence_seen_, number);
    }
    fence_changed_.notify_all();
}

bool KeyboardShared::fence(XConnection& connection, std::chrono::milliseconds limit) {
    const Window window = fence_window_.load(std::memory_order_acquire);
    if (window == None) {
        return false;
    }
    std::uint64_t number;
    {
        MutexLock guard(fence_lock_);
        number = ++fence_sent_;
    }
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = connection.atom("_BRINDLE_FENCE");
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(number & 0xFFFFFFFF);
    message.xclient.data.l[1] = static_cast<long>(number >> 32);
    XSendEvent(connection.display(), window, False, NoEventMask, &message);
    XFlush(connection.display());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    MutexLock guard(fence_lock_);
    while (fence_seen_ < number && fence_window_.load(std::memory_order_acquire) == window) {
        if (fence_changed_.wait_until(fence_lock_, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    return fence_seen_ >= number;
}

} // namespace brindle::x11
