#include "platform/x11/x11_synthetic_keyboard.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace brindle::x11 {

namespace {

// How long putting modifiers back waits for the event tap to have seen every key event before it.
constexpr std::chrono::milliseconds FENCE_LIMIT{100};
// How long a lent key code stays lent after its last keystroke.
constexpr std::uint64_t LEND_MS = 2000;

class X11KeyEvent final : public SyntheticKeyEvent {
  public:
    X11KeyEvent(KeySym keysym, KeyDirection direction) : keysym(keysym), direction(direction) {}
    void set_flags(std::uint64_t value) override { flags = value; }

    KeySym keysym;
    KeyDirection direction;
    std::uint64_t flags = 0;
};

// The X modifier mask the keystroke's target should see. Only paste and undo are posted, and on this
// platform their accelerator is Control: the Command role becomes Control.
unsigned wanted_mask(std::uint64_t flags) {
    unsigned mask = 0;
    if ((flags & (FLAG_COMMAND | FLAG_CONTROL)) != 0) {
        mask |= ControlMask;
    }
    if ((flags & FLAG_SHIFT) != 0) {
        mask |= ShiftMask;
    }
    if ((flags & FLAG_OPTION) != 0) {
        mask |= Mod1Mask;
    }
    return mask;
}

} // namespace

X11SyntheticKeyboard::X11SyntheticKeyboard(std::unique_ptr<XConnection> connection, KeyboardShared& shared)
    : connection_(std::move(connection)), shared_(shared) {
    if (connection_) {
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        xtest_ = XTestQueryExtension(connection_->display(), &event_base, &error_base, &major, &minor) != 0;
        // Brindle's own keystrokes must not be held up by another client's server grab.
        if (xtest_) {
            XTestGrabControl(connection_->display(), True);
        }
    }
}

X11SyntheticKeyboard::~X11SyntheticKeyboard() {
    if (connection_) {
        MutexLock guard(lock_);
        if (keystroke_.active) {
            end(NoSymbol); // never leave a key down or the server held
        }
        give_back();
    }
}

KeyCode X11SyntheticKeyboard::lend(KeySym keysym) {
    Display* display = connection_->display();
    // The key code lent before is free for another keysym; else the highest free one.
    const KeyCode code = lent_.code != 0 ? lent_.code : spare_key_code();
    if (code == 0) {
        return 0;
    }
    KeySym lower = keysym;
    KeySym upper = keysym;
    XConvertCase(keysym, &lower, &upper);
    KeySym levels[2] = {lower, upper};
    XChangeKeyboardMapping(display, code, 2, levels, 1);
    XSync(display, False);
    lent_.code = code;
    return code;
}

void X11SyntheticKeyboard::give_back() {
    if (lent_.code == 0) {
        return;
    }
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(connection_->display(), lent_.code, 2, none, 1);
    XSync(connection_->display(), False);
    lent_ = Lent{};
}

void X11SyntheticKeyboard::refresh_keymap_cache() {
    // Nothing else reads this connection's events; the mapping changes among them keep Xlib's
    // key-code lookup current.
    Display* display = connection_->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            map_.reset();
        }
    }
    if (!map_) {
        map_ = read_keyboard_map(display);
    }
}

KeyCode X11SyntheticKeyboard::spare_key_code() {
    Display* display = connection_->display();
    int min_code = 8;
    int max_code = 255;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* syms =
        XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    if (syms == nullptr) {
        return 0;
    }
    KeyCode spare = 0;
    // From the top: the highest key codes are the least likely to be on a real keyboard.
    for (int code = max_code; code >= min_code && spare == 0; --code) {
        const KeySym* row = syms + (code - min_code) * per_code;
        if (std::all_of(row, row + per_code, [](KeySym s) { return s == NoSymbol; })) {
            spare = static_cast<KeyCode>(code);
        }
    }
    XFree(syms);
    return spare;
}

std::unique_ptr<SyntheticKeyEvent> X11SyntheticKeyboard::create_keyboard_event(std::uint16_t key_code,
                                                                               KeyDirection direction) {
    if (!xtest_) {
        return nullptr;
    }
    const KeySym keysym = keysym_of_mac_key(key_code);
    if (keysym == NoSymbol) {
        return nullptr;
    }
    MutexLock guard(lock_);
    refresh_keymap_cache();
    if (XKeysymToKeycode(connection_->display(), keysym) == 0 && spare_key_code() == 0) {
        return nullptr; // no key produces it and no key code is free to lend it
    }
    return std::make_unique<X11KeyEvent>(keysym, direction);
}

void X11SyntheticKeyboard::post_event(const SyntheticKeyEvent& event) {
    const auto* key = dynamic_cast<const X11KeyEvent*>(&event);
    if (key == nullptr || !xtest_) {
        return;
    }
    MutexLock guard(lock_);
    if (key->direction == KeyDirection::Down) {
        if (keystroke_.active) {
            end(NoSymbol); // a key-down without its key-up: finish that keystroke first
        }
        begin(key->keysym, key->flags);
    } else {
        end(key->keysym);
    }
}

void X11SyntheticKeyboard::fake(KeyCode code, bool press) {
    shared_.expect_posted(code, press);
    XTestFakeKeyEvent(connection_->display(), code, press ? True : False, CurrentTime);
}

void X11SyntheticKeyboard::begin(KeySym keysym, std::uint64_t flags) {
    Display* display = connection_->display();
    refresh_keymap_cache();
    keystroke_ = Keystroke{};
    KeyCode key = XKeysymToKeycode(display, keysym);
    if (lent_.code != 0 && key != lent_.code && monotonic_ms() - lent_.last_used_ms > LEND_MS) {
        give_back();
    }
    if (key == 0) {
        key = lend(keysym);
        if (key == 0) {
            return;
        }
    }
    if (key == lent_.code) {
        lent_.last_used_ms = monotonic_ms();
    }
    keystroke_.key = key;
    keystroke_.active = true;
    refresh_keymap_cache(); // a key code lent just now changed the map
    const KeyboardMap& map = *map_;
    const unsigned wanted = wanted_mask(flags);

    // While the user's keys are lifted and the key goes down, no other client's request is served.
    // Another client's keystroke in between (a test tool's, or anything typing through XTest) would
    // otherwise reach the application without the lifted modifiers as a bare letter, or activate
    // Brindle's own shortcut grab again, which takes the keyboard until its key is up, so that our key
    // went to the grab instead of the application. Nothing in here waits on another connection.
    XGrabServer(display);

    char keys[32];
    XQueryKeymap(display, keys);
    const KeySet down = key_set_of_keymap(keys);
    unsigned held_mask = 0;
    for (unsigned code = 8; code < 256; ++code) {
        if (!down.has(code)) {
            continue;
        }
        if (code == key) {
            fake(static_cast<KeyCode>(code), false); // the shortcut's own key, still held: not put back
            continue;
        }
        const unsigned mask = map.modifier_mask[code];
        if (mask == 0 || map.is_lock_key[code]) {
            continue;
        }
        if ((mask & wanted) != 0) {
            held_mask |= mask;
            continue;
        }
        fake(static_cast<KeyCode>(code), false);
        keystroke_.lifted.push_back(static_cast<KeyCode>(code));
    }
    for (unsigned row = 0; row < 8; ++row) {
        const unsigned mask = 1u << row;
        const KeyCode modifier = map.first_key_of_row[row];
        if ((wanted & mask) != 0 && (held_mask & mask) == 0 && modifier != 0) {
            fake(modifier, true);
            keystroke_.pressed.push_back(modifier);
        }
    }
    fake(key, true);
    XSync(display, False);

    // A key the server keeps down whatever XTest says (held on a device it keeps apart) was not lifted.
    XQueryKeymap(display, keys);
    XUngrabServer(display);
    XFlush(display);
    const KeySet after = key_set_of_keymap(keys);
    std::erase_if(keystroke_.lifted, [&](KeyCode code) { return after.has(code); });
}

void X11SyntheticKeyboard::end(KeySym keysym) {
    Display* display = connection_->display();
    if (!keystroke_.active) {
        // A lone key-up: release the key, nothing else was changed.
        if (const KeyCode key = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym); key != 0) {
            fake(key, false);
            XSync(display, False);
        }
        return;
    }
    // The key and the modifiers pressed for it go up together, with nothing between them either.
    XGrabServer(display);
    fake(keystroke_.key, false);
    for (auto it = keystroke_.pressed.rbegin(); it != keystroke_.pressed.rend(); ++it) {
        fake(*it, false);
    }
    // The fence below goes through the tap's connection, which a held server would not serve.
    XUngrabServer(display);
    XSync(display, False);
    // Put back only what the user still holds; without the tap's word nothing is put back, as a
    // modifier left pressed by mistake is worse than one the user has to press again.
    if (!keystroke_.lifted.empty() && shared_.fence(*connection_, FENCE_LIMIT)) {
        for (const KeyCode code : keystroke_.lifted) {
            if (shared_.user_holds(code)) {
                fake(code, true);
            }
        }
    }
    XSync(display, False);
    keystroke_ = Keystroke{};
}

} // namespace brindle::x11
