#pragma once
// Synthetic keystrokes through XTest, with the modifier table of the desktop: the Command flag of the
// core's paste and undo keystrokes becomes Control, so the focused application receives Ctrl+V and
// Ctrl+Z, the paste and undo accelerators of this platform.
//
// The user is normally still holding the shortcut's modifiers (Shift and Super) when the keystroke is
// posted. For the keystroke those are lifted (XTest releases), so the target sees exactly Ctrl+V, and
// afterwards put back (XTest presses), so the user can keep cycling. Only what the user still holds is
// put back, as the event tap's raw events tell: a modifier that the user let go of meanwhile would
// otherwise stay logically pressed. A key held on a device other than XTest's cannot be lifted through
// XTest; the server then keeps it down, and it is neither counted as lifted nor put back, so the target
// sees it along with the keystroke (an approximation this platform cannot avoid).
//
// A key the keyboard map lacks (no key produces V, say) is given to a spare key code for the keystroke,
// and that key code is given back afterwards.
//
// One keystroke runs at a time: the key-down event starts it, the key-up event ends it.

#include "platform/synthetic_keyboard.hpp"
#include "platform/x11/key_translation.hpp"
#include "platform/x11/keyboard_shared.hpp"
#include "platform/x11/x11_display.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace brindle::x11 {

class X11SyntheticKeyboard final : public SyntheticKeyboard {
  public:
    // Null connection: no X server; every event creation fails.
    X11SyntheticKeyboard(std::unique_ptr<XConnection> connection, KeyboardShared& shared);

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
        KeyCode remapped = 0;         // a spare key code given the keysym, 0 when none was needed
        bool active = false;
    };

    void begin(KeySym keysym, std::uint64_t flags);
    void end(KeySym keysym);
    void fake(KeyCode code, bool press);
    void refresh_keymap_cache();
    KeyCode spare_key_code();

    std::unique_ptr<XConnection> connection_;
    KeyboardShared& shared_;
    bool xtest_ = false;
    std::mutex lock_;
    Keystroke keystroke_;
};

} // namespace brindle::x11
