#pragma once
// The desktop's own settings in place of the two System Settings panes: its accessibility settings for
// the Accessibility permission and its keyboard settings for Input Monitoring (X11 has no permission of
// its own for either; these are where a user looks). The settings programs of the common desktops are
// looked up through the search path, the running desktop's own first (XDG_CURRENT_DESKTOP), and the
// first one found is started with its page as the only argument, with no shell in between, and not
// waited for. With none installed the call fails and says so.

#include "platform/environment.hpp"
#include "platform/system_settings.hpp"

#include <string>
#include <vector>

namespace brindle::x11 {

struct SettingsProgram {
    std::string desktop; // the XDG_CURRENT_DESKTOP name it belongs to
    std::string program;
    std::vector<std::string> arguments;
};

class DesktopSettings final : public SystemSettings {
  public:
    explicit DesktopSettings(Environment& environment) : environment_(environment) {}

    std::expected<void, std::string> open_accessibility_settings() override;
    std::expected<void, std::string> open_input_monitoring_settings() override;

  private:
    std::expected<void, std::string> open_first(const std::vector<SettingsProgram>& programs,
                                                const char* what);

    Environment& environment_;
};

} // namespace brindle::x11
