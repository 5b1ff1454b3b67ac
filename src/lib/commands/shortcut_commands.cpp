/*
 * Replaces the registered global shortcuts in a fixed order. It checks permissions and pauses
 * shortcuts when they are missing. It then trims and deduplicates the texts and parses them all
 * before the registration is touched. Next it unregisters everything and empties the stored
 * keystrokes, then registers the parsed set with a handler that forwards each event. The
 * keystrokes are stored again only after registration succeeds, so a failure after the clearing
 * leaves nothing registered and an empty stored list. clear_global_shortcuts is the same pause
 * under its own reason.
 */
#include "lib/commands/shortcut_commands.hpp"

#include "lib/base/permissions.hpp"
#include "lib/cycle/shortcut_presses.hpp"
#include "lib/cycle/shortcuts.hpp"
#include "lib/text/unicode_text.hpp"

#include <string_view>
#include <unordered_set>

namespace brindle {
namespace {

bool shortcut_permissions_granted(const AppHandle& app) {
    // Granted means that permission_refusal finds nothing to refuse in what read_permissions
    // reports.
    return !permission_refusal(read_permissions(app));
}

// The texts to register: trimmed, without blank ones, each kept once (case matters), in the given order.
std::vector<std::string> kept_shortcut_texts(const std::vector<std::string>& shortcuts) {
    std::vector<std::string> kept;
    // The views point into the caller's strings, which outlive this function, so the set copies no
    // text.
    std::unordered_set<std::string_view> seen;
    for (const std::string& text : shortcuts) {
        const std::string_view trimmed = trim_white_space(text);
        // Example: {" Ctrl+V ", "Ctrl+V", "", "ctrl+v"} keeps "Ctrl+V" and "ctrl+v" in that order.
        if (!trimmed.empty() && seen.insert(trimmed).second) {
            kept.emplace_back(trimmed);
        }
    }
    return kept;
}

} // namespace

std::expected<void, CommandError> set_global_shortcuts(const AppHandle& app,
                                                       const std::vector<std::string>& shortcuts) {
    if (!shortcut_permissions_granted(app)) {
        // If the pause itself fails, its error is returned in place of the permissions message.
        if (auto paused = pause_shortcuts(app, "permissions required"); !paused) {
            return paused;
        }
        // After a successful pause the page still gets a failure that names the missing
        // permissions.
        return std::unexpected(SHORTCUT_PERMISSIONS_TEXT);
    }
    // The registration asks again: a permission lost since the first test must not leave shortcuts
    // registered that could not be followed.
    if (!shortcut_permissions_granted(app)) {
        // Here the pause's own result is returned as it is.
        return pause_shortcuts(app, "permissions required");
    }
    const std::vector<std::string> kept = kept_shortcut_texts(shortcuts);
    if (kept.empty()) {
        return std::unexpected(NO_SHORTCUT_TEXT);
    }
    // Parsing happens before anything is unregistered, so one bad text leaves the registered set
    // as it was.
    auto parsed = parse_shortcut_list(app, kept);
    if (!parsed) {
        return std::unexpected(CommandError{ErrorCode::InvalidShortcut, std::move(parsed.error())});
    }
    // Worked out now, but stored only once registration has succeeded.
    const std::vector<ShortcutKeystroke> keystrokes = parse_shortcut_keystrokes(kept);

    GlobalShortcutManager& manager = global_shortcut_manager(app);
    if (auto cleared = manager.unregister_all_global_shortcuts(); !cleared) {
        return std::unexpected(clear_shortcuts_error(cleared.error()));
    }
    // Emptied before registering, so the stored list never names shortcuts that were unregistered,
    // even when the registration below fails.
    store_registered_shortcuts(app.values(), {});
    // The handler gets its own cloned handle because it may run after this call has returned.
    const AppHandle handler_app = clone_app_handle(app);
    auto registered = manager.register_global_shortcuts(
        *parsed, [handler_app](const Shortcut& shortcut, const ShortcutEvent& event) {
            forward_shortcut_event(handler_app, shortcut, event);
        });
    if (!registered) {
        return std::unexpected(register_shortcuts_error(registered.error()));
    }
    store_registered_shortcuts(app.values(), keystrokes);
    return {};
}

std::expected<void, std::string> clear_global_shortcuts(const AppHandle& app) {
    return pause_shortcuts(app, "clear request");
}

} // namespace brindle
