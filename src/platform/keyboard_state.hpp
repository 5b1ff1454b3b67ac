#pragma once
// The keyboard's state right now, as opposed to the stream of events the event tap observes: which
// modifiers are held at this moment (XQueryKeymap on X11).

#include <cstdint>
#include <optional>

namespace brindle {

class KeyboardState {
  public:
    virtual ~KeyboardState() = default;
    // The modifiers held now, as FLAG_* bits of platform/key_codes.hpp (only those of MODIFIER_MASK);
    // none when the state cannot be read. Callable from any thread.
    virtual std::optional<std::uint64_t> held_modifier_flags() = 0;
};

} // namespace brindle
