/*
 * Gives the tests X clients of their own, each on a separate connection or thread from the code
 * under test. KeyTarget maps a window, takes the focus, and runs a pump thread that records key
 * presses and releases into keys_ under lock_; the query and wait methods read that list under the
 * same lock, and arrived_ wakes any waiter. TapRunner creates the platform's event tap on its own
 * thread, records every event it sees, and blocks in the run loop until the destructor stops the
 * taps and joins. key_is_down opens a short-lived connection and reads one bit of the server's
 * keymap.
 */
#include "x11_clients.hpp"

#include "desktop_support.hpp"

#include <X11/Xutil.h>

#include <poll.h>

namespace brindle::x11::testing {

KeyTarget::KeyTarget() {
    display_ = XOpenDisplay(nullptr);
    // Without a server the object stays empty: focused_ remains false and no pump thread is
    // started.
    if (display_ == nullptr) {
        return;
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 300, 200, 0, 0, 0xFFFFFF);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    XStoreName(display_, window_, "brindle key target");
    XMapRaised(display_, window_);
    XSync(display_, False);
    // X rejects focusing a window that is not viewable, so this waits for the map before focus()
    // runs.
    eventually([&] {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window_, &attributes);
        return attributes.map_state == IsViewable;
    });
    thread_ = std::thread([this] { pump(); });
    focused_ = focus();
}

bool KeyTarget::focus() {
    // Retries until the focus lands, since the window manager can still move it while the window
    // is appearing.
    return eventually([&] {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    });
}

KeyTarget::~KeyTarget() {
    stop_ = true;
    // The pump thread sees stop_ within one 20 ms poll. The window and display are released only
    // after the join, so the thread no longer uses them.
    if (thread_.joinable()) {
        thread_.join();
    }
    if (display_ != nullptr) {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
}

void KeyTarget::pump() {
    const int fd = ConnectionNumber(display_);
    while (!stop_) {
        std::unique_lock guard(lock_);
        // The lock is dropped before poll so that readers and waiters are not blocked while no
        // events are pending.
        if (XPending(display_) == 0) {
            guard.unlock();
            pollfd ready{fd, POLLIN, 0};
            poll(&ready, 1, 20); // woken by the next event, or soon enough to notice the end
            continue;
        }
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress || event.type == KeyRelease) {
            // Index 0 of XLookupKeysym gives the unshifted keysym, so a shifted letter is still
            // recorded as its lowercase key.
            keys_.push_back({event.xkey.keycode, XLookupKeysym(&event.xkey, 0), event.xkey.state,
                             event.type == KeyPress});
            guard.unlock();
            arrived_.notify_all();
        }
    }
}

// Only presses are counted; releases of the same key are ignored.
std::size_t KeyTarget::presses(KeySym keysym) {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const ReceivedKey& key : keys_) {
        count += key.press && key.keysym == keysym ? 1 : 0;
    }
    return count;
}

bool KeyTarget::wait_for_more_presses(KeySym keysym, std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // The predicate runs under the lock and handles spurious wakeups. For example, with count 2 it
    // returns true once a third press is recorded, and false if the limit passes first.
    return arrived_.wait_for(guard, limit, [&] {
        std::size_t now = 0;
        for (const ReceivedKey& key : keys_) {
            now += key.press && key.keysym == keysym ? 1 : 0;
        }
        return now > count;
    });
}

std::vector<ReceivedKey> KeyTarget::keys() {
    std::lock_guard guard(lock_);
    return keys_;
}

void KeyTarget::clear() {
    std::lock_guard guard(lock_);
    keys_.clear();
}

bool KeyTarget::wait_for_press(KeySym keysym, std::chrono::milliseconds limit) {
    return wait_for_more_presses(keysym, 0, limit);
}

TapRunner::TapRunner(X11Platform& platform) : platform_(platform) {
    thread_ = std::thread([this] {
        KeyboardEventTaps& taps = *platform_.platform().event_taps;
        auto tap =
            taps.create_event_tap([this](KeyboardEventType type, std::uint16_t code, std::uint64_t flags) {
                {
                    std::lock_guard guard(lock_);
                    // Every event is recorded before the verdict, including those that end up
                    // swallowed.
                    events_.push_back({type, code, flags});
                }
                const bool swallowable = code == KEY_RETURN || code == KEY_KEYPAD_ENTER ||
                                         code == KEY_ESCAPE || code == KEY_UP_ARROW || code == KEY_DOWN_ARROW;
                return type == KeyboardEventType::KeyDown && confirm && swallowable ? TapVerdict::Swallow
                                                                                    : TapVerdict::Pass;
            });
        // If the tap or its source cannot be created, the thread ends with running_ still false,
        // and running() reports that.
        if (!tap || !tap->create_run_loop_source()) {
            return;
        }
        tap->add_to_current_run_loop_and_enable();
        running_ = true;
        // Blocks this thread until the platform's stop_event_taps makes the run loop return.
        taps.run_current_run_loop();
        running_ = false;
    });
    // Waits for the tap to be enabled, so keys sent right after construction are seen.
    eventually([&] { return running_.load(); });
}

TapRunner::~TapRunner() {
    // Stopping the taps lets run_current_run_loop return, so the join below can finish.
    platform_.stop_event_taps();
    thread_.join();
}

std::vector<TappedEvent> TapRunner::events() {
    std::lock_guard guard(lock_);
    return events_;
}

void TapRunner::clear() {
    std::lock_guard guard(lock_);
    events_.clear();
}

bool key_is_down(KeySym keysym) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const KeyCode code = XKeysymToKeycode(display, keysym);
    char keys[32];
    XQueryKeymap(display, keys);
    XCloseDisplay(display);
    // XQueryKeymap fills 32 bytes, one bit per keycode from 0 to 255. For example, keycode 37 is
    // bit 5 of byte 4. A code of 0 means the keysym is on no key, so it counts as not down.
    return code != 0 && ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1) != 0;
}

} // namespace brindle::x11::testing
