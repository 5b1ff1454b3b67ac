/*
 * Fakes the global-shortcut plug-in. Each operation first passes its name to shell_.call, and when
 * that returns true it returns FakeShell::failure for that name without changing anything.
 * Otherwise registrations are kept in memory under lock_. send looks up a registration by exact
 * text and runs its handler through the shell's main-thread runner.
 */
#include "support/fake_global_shortcuts.hpp"

#include "support/fake_shell.hpp"

namespace brindle::testing {

// Splits on '+' and counts the pieces. Any piece that is empty or holds only spaces or tabs fails,
// as in 'cmd+' or 'a++b'. 'cmd+shift+k' gives three pieces and length 11.
std::expected<Shortcut, std::string> FakeGlobalShortcuts::parse_shortcut(std::string_view text) {
    if (shell_.call("parse_shortcut", std::string(text))) {
        return std::unexpected(FakeShell::failure("parse_shortcut"));
    }
    std::size_t start = 0;
    std::uint32_t pieces = 0;
    for (;;) {
        const auto end = text.find('+', start);
        const auto piece =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (piece.find_first_not_of(" \t") == std::string_view::npos) {
            return std::unexpected("fake shortcut: empty key name in '" + std::string(text) + "'");
        }
        ++pieces;
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return Shortcut{pieces, static_cast<std::uint32_t>(text.size()), std::string(text)};
}

// The shell receives all texts joined by single spaces. Each shortcut is stored with its own copy
// of the handler, and duplicates are kept.
ShellResult FakeGlobalShortcuts::register_global_shortcuts(const std::vector<Shortcut>& shortcuts,
                                                           ShortcutHandler handler) {
    std::string texts;
    for (const auto& shortcut : shortcuts) {
        texts += (texts.empty() ? "" : " ") + shortcut.text;
    }
    if (shell_.call("register_global_shortcuts", texts)) {
        return std::unexpected(FakeShell::failure("register_global_shortcuts"));
    }
    std::lock_guard guard(lock_);
    for (const auto& shortcut : shortcuts) {
        registrations_.push_back({shortcut, handler});
    }
    return {};
}

ShellResult FakeGlobalShortcuts::unregister_all_global_shortcuts() {
    if (shell_.call("unregister_all_global_shortcuts")) {
        return std::unexpected(FakeShell::failure("unregister_all_global_shortcuts"));
    }
    std::lock_guard guard(lock_);
    registrations_.clear();
    return {};
}

std::vector<std::string> FakeGlobalShortcuts::registered() {
    std::lock_guard guard(lock_);
    std::vector<std::string> texts;
    for (const auto& registration : registrations_) {
        texts.push_back(registration.shortcut.text);
    }
    return texts;
}

// The first registration with that exact text is copied out under the lock, so the handler runs
// without holding it. run_on_main_sync returns only after the handler has run.
bool FakeGlobalShortcuts::send(const std::string& text, ShortcutState state) {
    std::optional<Registration> found;
    {
        std::lock_guard guard(lock_);
        for (const auto& registration : registrations_) {
            if (registration.shortcut.text == text) {
                found = registration;
                break;
            }
        }
    }
    if (!found) {
        return false;
    }
    shell_.run_on_main_sync([&] { found->handler(found->shortcut, ShortcutEvent{state}); });
    return true;
}

} // namespace brindle::testing
