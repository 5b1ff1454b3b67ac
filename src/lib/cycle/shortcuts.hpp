#pragma once
// Shortcut texts and their registration. The page hands the shortcut texts ("Shift+Cmd+V") to the
// native side; they are parsed twice: by the global-shortcut plug-in into the values it registers, and
// by our own grammar into the key code and modifier mask the keyboard observer uses to recognise the
// first shortcut (and from which a cycle session takes the modifiers it expects to stay held).
//
// Pausing unregisters everything and forgets the recognised shortcut; nothing registers again on its
// own afterwards, only the page's next request does.

#include "lib/base/app.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// One shortcut as the keyboard observer sees it: the modifier flag bits and the virtual key code.
struct ShortcutKeystroke {
    std::uint64_t modifier_mask = 0;
    std::uint16_t key_code = 0;

    friend bool operator==(const ShortcutKeystroke&, const ShortcutKeystroke&) = default;
};

// Parses each text with the plug-in, in order; stops at the first text it refuses with
// "Invalid Brindle shortcut '<text>': <plug-in error>".
std::expected<std::vector<Shortcut>, std::string> parse_shortcut_list(const AppHandle& app,
                                                                      const std::vector<std::string>& texts);

// One keystroke per text that names a key, in the order of the texts.
std::vector<ShortcutKeystroke> parse_shortcut_keystrokes(const std::vector<std::string>& texts);

// Remembers the first keystroke as the recognised shortcut (key code, then modifiers); none when empty.
void store_registered_shortcuts(ProcessValues& values, const std::vector<ShortcutKeystroke>& keystrokes);

// Unregisters every shortcut, forgets the recognised one and writes "Brindle shortcuts inactive: <reason>"
// on standard error, whatever the outcome of the unregistering, whose failure is returned. Holds no
// program lock; a missing plug-in is a fatal internal error.
std::expected<void, std::string> pause_shortcuts(const AppHandle& app, std::string_view reason);

std::string clear_shortcuts_error(std::string_view error);
std::string register_shortcuts_error(std::string_view error);

// The plug-in's managed object; its absence is a fatal internal error.
GlobalShortcutManager& global_shortcut_manager(const AppHandle& app);

} // namespace brindle
