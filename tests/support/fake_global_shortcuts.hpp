#pragma once
// The in-memory global-shortcut plug-in of the FakeShell. It parses texts of non-empty "+"-joined pieces,
// keeps what is registered with its handler, and lets a test press and release a registered shortcut:
// the handler then runs on the shell's main thread, as the desktop plug-in calls it. Its operations are
// logged in the shell's call log and can be made to fail by name ("parse_shortcut",
// "register_global_shortcuts", "unregister_all_global_shortcuts").

#include "shell/shell.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace brindle::testing {

class FakeShell;

class FakeGlobalShortcuts final : public GlobalShortcutManager {
  public:
    explicit FakeGlobalShortcuts(FakeShell& shell) : shell_(shell) {}

    std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) override;
    ShellResult register_global_shortcuts(const std::vector<Shortcut>& shortcuts,
                                          ShortcutHandler handler) override;
    ShellResult unregister_all_global_shortcuts() override;

    // --- test controls ---------------------------------------------------------------------------
    // The texts of the registered shortcuts, in registration order.
    std::vector<std::string> registered();
    // Calls the handler of the registered shortcut `text` on the main thread and waits for it; false
    // when no such shortcut is registered.
    bool send(const std::string& text, ShortcutState state);

  private:
    struct Registration {
        Shortcut shortcut;
        ShortcutHandler handler;
    };

    FakeShell& shell_;
    std::mutex lock_;
    std::vector<Registration> registrations_;
};

} // namespace brindle::testing
