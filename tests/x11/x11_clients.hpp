#pragma once
// X clients of the tests' own: a window that records the keys it receives, and the event tap run on a
// thread as the core's keyboard watcher runs it.

#include "platform/x11/x11_platform.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace brindle::x11::testing {

struct ReceivedKey {
    unsigned keycode = 0;
    KeySym keysym = 0; // of the key's first level
    unsigned state = 0;
    bool press = true;
};

// A mapped window with the keyboard focus that records every key event it receives.
class KeyTarget {
  public:
    KeyTarget();
    ~KeyTarget();
    bool focused() const { return focused_; }
    Window window() const { return window_; }
    std::vector<ReceivedKey> keys();
    void clear();
    // Waits until a press of `keysym` has arrived.
    bool wait_for_press(KeySym keysym, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The number of presses of `keysym` so far, and a wait until there are more than `count`.
    std::size_t presses(KeySym keysym);
    bool wait_for_more_presses(KeySym keysym, std::size_t count,
                               std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Takes the focus again (after another window appeared).
    bool focus();

  private:
    void pump();
    Display* display_ = nullptr;
    Window window_ = 0;
    bool focused_ = false;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<ReceivedKey> keys_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct TappedEvent {
    KeyboardEventType type;
    std::uint16_t key_code;
    std::uint64_t flags;
};

// The platform's event tap, created, enabled and run on a thread of its own.
class TapRunner {
  public:
    explicit TapRunner(X11Platform& platform);
    ~TapRunner();
    bool running() const { return running_; }
    std::vector<TappedEvent> events();
    void clear();
    // While set, the tap swallows Return, keypad Enter, Escape, Up and Down, as in Confirm Paste.
    std::atomic<bool> confirm{false};

  private:
    X11Platform& platform_;
    std::mutex lock_;
    std::vector<TappedEvent> events_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The X key codes held now, from a connection of the test's own.
bool key_is_down(KeySym keysym);

} // namespace brindle::x11::testing
