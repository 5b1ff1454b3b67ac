#pragma once
// The shortcut grammar of the global-shortcut plug-in: modifier words joined by "+", then exactly one key.
// The result holds the X values a key grab needs: a core modifier mask and a keysym. Needs no display.

#include "shell/shell.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace brindle::gtk {

// The words and keys are those of the program's one shortcut grammar (platform/shortcut_grammar.hpp), so
// every shortcut grabbed here is one the keyboard observer recognises: modifier words (the Command role is
// Super, Mod4; Option is Alt, Mod1), then one key, a character of the key table or Space, compared without
// regard to ASCII case. Blanks around each word are ignored. Ctrl+V and Ctrl+Z, the keystrokes Brindle posts
// itself, are refused. On error the text says what is wrong, for display after the shortcut's own text.
std::expected<Shortcut, std::string> parse_shortcut_text(std::string_view text);

} // namespace brindle::gtk
