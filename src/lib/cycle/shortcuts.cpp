/*
 * Turns the page's shortcut texts into two forms: the plug-in's parsed shortcuts for registration,
 * and key code plus modifier mask from the local grammar, of which only the first is kept in the
 * process values. The local parse splits each text on '+' and sorts each trimmed, lower-cased
 * piece into a modifier bit or the key. Pausing unregisters through the plug-in and clears the
 * kept keystroke even when unregistering fails.
 */
#include "lib/cycle/shortcuts.hpp"

#include "lib/base/fatal_error.hpp"
#include "lib/text/unicode_text.hpp"
#include "platform/ascii_text.hpp"
#include "platform/shortcut_grammar.hpp"

#include <cstdio>

namespace brindle {

namespace {

// "Shift+Cmd+V" gives both modifier bits ORed into the mask and the key code of "v"; pieces may
// come in any order, and the last piece that is not a modifier decides the key.
std::optional<ShortcutKeystroke> parse_one_keystroke(std::string_view text) {
    // -1 while no piece names a key (a plain int: GCC 12 misreads an optional here at -O2).
    constexpr int no_key = -1;
    std::uint64_t mask = 0;
    int key = no_key;
    std::size_t start = 0;
    for (;;) {
        // With no further '+', the piece runs to the end of the text, so the final piece is
        // handled before the loop breaks.
        const auto end = text.find('+', start);
        const auto raw =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::string piece = ascii_lower(trim_white_space(raw));
        if (const auto modifier = shortcut_modifier_flag(piece)) {
            mask |= *modifier;
        } else {
            // Any other piece replaces the key; one that names none, the empty one included, removes a key
            // set before it.
            const auto code = shortcut_key_code(piece);
            key = code ? *code : no_key;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    // A text of modifiers only, such as "Shift+Cmd", yields no keystroke.
    if (key == no_key) {
        return std::nullopt;
    }
    return ShortcutKeystroke{mask, static_cast<std::uint16_t>(key)};
}

} // namespace

GlobalShortcutManager& global_shortcut_manager(const AppHandle& app) {
    GlobalShortcutManager* manager = app.shell().global_shortcut_manager();
    if (manager == nullptr) {
        fatal_internal_error("Brindle global shortcut plugin is not available.");
    }
    return *manager;
}

// All or nothing: the first refused text returns its error and discards the shortcuts parsed
// before it.
std::expected<std::vector<Shortcut>, std::string> parse_shortcut_list(const AppHandle& app,
                                                                      const std::vector<std::string>& texts) {
    auto& manager = global_shortcut_manager(app);
    std::vector<Shortcut> shortcuts;
    shortcuts.reserve(texts.size());
    for (const auto& text : texts) {
        auto parsed = manager.parse_shortcut(text);
        if (!parsed) {
            return std::unexpected("Invalid Brindle shortcut '" + text + "': " + parsed.error());
        }
        shortcuts.push_back(std::move(*parsed));
    }
    return shortcuts;
}

// Texts that name no key are skipped, so the result may be shorter than the input and its
// positions need not match the texts.
std::vector<ShortcutKeystroke> parse_shortcut_keystrokes(const std::vector<std::string>& texts) {
    std::vector<ShortcutKeystroke> keystrokes;
    for (const auto& text : texts) {
        if (auto keystroke = parse_one_keystroke(text)) {
            keystrokes.push_back(*keystroke);
        }
    }
    return keystrokes;
}

// Only the first keystroke is stored; a key code of -1 with an empty mask marks that none is
// recognised.
void store_registered_shortcuts(ProcessValues& values, const std::vector<ShortcutKeystroke>& keystrokes) {
    if (keystrokes.empty()) {
        values.SHORTCUT_KEY_CODE.store(-1, relaxed);
        values.SHORTCUT_MODIFIERS.store(0, relaxed);
        return;
    }
    values.SHORTCUT_KEY_CODE.store(keystrokes.front().key_code, relaxed);
    values.SHORTCUT_MODIFIERS.store(keystrokes.front().modifier_mask & MODIFIER_MASK, relaxed);
}

std::expected<void, std::string> pause_shortcuts(const AppHandle& app, std::string_view reason) {
    auto& manager = global_shortcut_manager(app);
    std::expected<void, std::string> result;
    // Failure is only recorded, so the clearing and the message below always follow.
    if (auto cleared = manager.unregister_all_global_shortcuts(); !cleared) {
        result = std::unexpected("Failed to pause Brindle shortcuts: " + cleared.error());
    }
    store_registered_shortcuts(app.values(), {});
    const std::string line = "Brindle shortcuts inactive: " + std::string(reason) + "\n";
    std::fputs(line.c_str(), stderr);
    return result;
}

std::string clear_shortcuts_error(std::string_view error) {
    return "Failed to clear old Brindle shortcuts: " + std::string(error);
}

std::string register_shortcuts_error(std::string_view error) {
    return "Failed to register Brindle shortcuts: " + std::string(error);
}

} // namespace brindle
