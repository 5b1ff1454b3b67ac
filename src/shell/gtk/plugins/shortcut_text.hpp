#pragma once
// The shortcut grammar of the global-shortcut plug-in: modifier words joined by "+", then exactly one key.
// The result holds the X values a key grab needs: a core modifier mask and a keysym. Needs no display.

#include "shell/shell.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace brindle::gtk {

// Modifier words, case-insensitive, mapped by the one modifier table of the whole program:
//   "Cmd", "Command", "CommandOrControl", "Meta", "Super" -> Super (Mod4)
//   "Ctrl", "Control" -> Control;  "Alt", "Option" -> Alt (Mod1);  "Shift" -> Shift.
// Keys, case-insensitive: letters, digits, F1 to F24, the punctuation keys of the US layout and the named
// keys of the table in the source (Space, Tab, Enter, Escape, the arrows, ...). Blanks around each word are
// ignored. On error the text says what is wrong, for display after the shortcut's own text.
std::expected<Shortcut, std::string> parse_shortcut_text(std::string_view text);

} // namespace brindle::gtk
