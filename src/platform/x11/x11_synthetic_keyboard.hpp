#pragma once
// Synthetic keystrokes through XTest, with the modifier table of the desktop: the Command flag of the
// core's paste and undo keystrokes becomes Control, so the focused application receives Ctrl+V and
// Ctrl+Z, the paste and undo accelerators of this platform.
//
// The user is normally still holding the shortcut's modifiers (Shift and Super) when the keystroke is
// posted. For the keystroke those are lifted (XTest releases), so the target sees exactly Ctrl+V, and
// afterwards put back (XTest presses), so the user can keep cycling. Only what the user still holds is
// put back, as the event tap's raw events tell: a modifier that the user let go of meanwhile would
// otherwise stay logically pressed. The server keeps one key state for the core keyboard, so keys held on
// the user's physical keyboard are lifted and put back the same way. A server that kept such a key down
// whatever XTest says would leave it neither counted as lifted nor put back, and the target would see it
// along with the keystroke.
//
// A key the keyboard map lacks (no key produces V, say) is lent a spare key code for the keystroke. The
// key code is given back once it has not been needed for a while (at the next keystroke after that, or
// when the keyboard goes), not at once: every client looks up what a key code means when it reads the
// key event, and one that reads it after the mapping was given back would see no key at all.
//
// One keystroke runs at a time: the key-down event starts it, the key-up event ends it. Each of the two
// runs with the server held for a moment, so that no other client's keystroke falls between lifting the
// user's modifiers and pressing the key, or between releasing it and its modifiers.

#include "platform/synthetic_keyboard.hpp"
#include "platform/thread_annotations.hpp"
#include "platform/x11/key_translation.hpp"
#include "platform/x11/keyboard_shared.hpp"
#include "platform/x11/x11_display.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace brindle::x11 {

class X11SyntheticKeyboard final : public SyntheticKeyboard {
  public:
    // Null connection: no X server; every event creation fails.
    X11SyntheticKeyboard(std::unique_ptr<XConnection> connection, KeyboardShared& shared);
    ~X11SyntheticKeyboard() override;

    // Whether the server has XTest.
    bool available() const { return xtest_; }

    std::unique_ptr<SyntheticKeyEvent> create_keyboard_event(std::uint16_t key_code,
                                                             KeyDirection direction) override;
    void post_event(const SyntheticKeyEvent& event) override;

  private:
    struct Keystroke {
        KeyCode key = 0;
        std::vector<KeyCode> lifted;  // the user's keys released for the keystroke
        std::vector<KeyCode> pressed; // modifiers pressed for it
        bool active = false;
    };
    // A spare key code lent a keysym.
    struct Lent {
        KeyCode code = 0;
        std::uint64_t last_used_ms = 0;
    };

    void begin(KeySym keysym, std::uint64_t flags) REQUIRES(lock_);
    void end(KeySym keysym) REQUIRES(lock_);
    void fake(KeyCode code, bool press) REQUIRES(lock_);
    void refresh_keymap_cache() REQUIRES(lock_);
    KeyCode spare_key_code() REQUIRES(lock_);
    KeyCode lend(KeySym keysym) REQUIRES(lock_);
    void give_back() REQUIRES(lock_);

    Mutex lock_;
    // One keystroke at a time on the connection.
    std::unique_ptr<XConnection> connection_ PT_GUARDED_BY(lock_);
    KeyboardShared& shared_;
    bool xtest_ = false;
    Keystroke keystroke_ GUARDED_BY(lock_);
    Lent lent_ GUARDED_BY(lock_);
    // The keyboard map as of the last mapping change this connection has seen.
    std::optional<KeyboardMap> map_ GUARDED_BY(lock_);
};

} // namespace brindle::x11
