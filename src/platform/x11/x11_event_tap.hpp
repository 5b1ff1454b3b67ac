#pragma once
// The keyboard event tap on X11. Observing: XInput2 raw key events of the root window, which arrive
// whatever window has the focus and whoever grabs the keyboard, translated to the core's key codes and
// flag bits (key-down for every key, flags-changed for every modifier key). Raw events cannot be held
// back, so the keys a Confirm Paste session swallows (Return, keypad Enter, Escape, Up, Down) are
// grabbed as well, synchronously: the server holds such a press until the callback has answered, then
// either drops it (swallow) or replays it to the focused window as if no grab existed (pass). The grabs
// are held only while the core holds the confirm keys (a Confirm Paste session is open or opening), so
// outside those sessions the keys are never held up and a grab never takes the focus from a window.
//
// Where it can only approximate: key releases are not reported (the core taps none); a press of one of
// the five keys with a modifier combination another client has grabbed reaches that client and is only
// observed; the raw events of a key held on a physical keyboard and of the same key posted through
// XTest look alike, so Brindle's own keystrokes are recognised by matching what it just posted.
//
// The callback runs on the thread that runs the loop; nothing on the way to it allocates.

#include "platform/event_tap.hpp"
#include "platform/thread_annotations.hpp"
#include "platform/x11/key_translation.hpp"
#include "platform/x11/keyboard_shared.hpp"
#include "platform/x11/x11_display.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace brindle::x11 {

class X11EventTap;

class X11EventTaps final : public KeyboardEventTaps {
  public:
    // `available`: whether the display has XInput2 (without it no tap can be made).
    X11EventTaps(KeyboardShared& shared, bool available);
    ~X11EventTaps() override;

    std::unique_ptr<KeyboardEventTap> create_event_tap(KeyboardTapCallback callback) override;
    void run_current_run_loop() override;
    void hold_confirm_keys(bool held) override;

    // Ends every loop that runs now and waits (briefly) until they have returned; a tap enabled later
    // runs as usual.
    void stop_all();

  private:
    friend class X11EventTap;
    void enabled(X11EventTap* tap);
    void released(X11EventTap* tap);
    // The tap's loop has applied every hold request up to `request`.
    void hold_applied(std::uint64_t request);

    KeyboardShared& shared_;
    bool available_;
    Mutex lock_;
    std::condition_variable_any loops_changed_;
    std::vector<X11EventTap*> taps_ GUARDED_BY(lock_);
    int running_loops_ GUARDED_BY(lock_) = 0;
    bool stopping_ GUARDED_BY(lock_) = false;
    // The latest hold request (counted, so a wait knows when its own has been applied) and whether the
    // keys should be held; the loop reads both without the lock.
    std::atomic<bool> confirm_keys_wanted_{false};
    std::atomic<std::uint64_t> hold_requested_{0};
    std::uint64_t hold_applied_ GUARDED_BY(lock_) = 0;
    std::condition_variable_any hold_changed_;
};

class X11EventTap final : public KeyboardEventTap {
  public:
    X11EventTap(X11EventTaps& owner, std::unique_ptr<XConnection> connection, int xi_opcode,
                KeyboardTapCallback callback);
    ~X11EventTap() override;

    bool create_run_loop_source() override;
    void add_to_current_run_loop_and_enable() override;

    void run();
    void stop();

  private:
    void dispatch(XEvent& event);
    void on_raw(unsigned code, bool press);
    void decide_grabbed(const XKeyEvent& event);
    void refresh_map();
    // Applies the latest hold request, hands every queued event to the callback, then answers the hold.
    void serve();
    void set_grabs(bool on);

    X11EventTaps& owner_;
    std::unique_ptr<XConnection> connection_;
    int xi_opcode_;
    KeyboardTapCallback callback_;
    Window fence_window_ = None;
    Atom fence_atom_ = None;
    bool enabled_ = false;
    std::atomic<bool> stop_{false};

    // Loop thread only.
    KeyboardMap map_;
    KeySet user_keys_;
    KeySet grabbed_keys_;
    bool grabs_on_ = false;
};

} // namespace brindle::x11
