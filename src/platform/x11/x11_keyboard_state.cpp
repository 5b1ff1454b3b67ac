#include "platform/x11/x11_keyboard_state.hpp"

#include "platform/x11/key_translation.hpp"

namespace brindle::x11 {

std::optional<std::uint64_t> X11KeyboardState::held_modifier_flags() {
    if (!connection_) {
        return std::nullopt;
    }
    MutexLock guard(lock_);
    Display* display = connection_->display();
    // The map is read afresh: a mapping change since the last call must not make a modifier unknown.
    const KeyboardMap map = read_keyboard_map(display);
    char keys[32];
    XQueryKeymap(display, keys);
    return map.flags_of_keys(key_set_of_keymap(keys));
}

} // namespace brindle::x11
