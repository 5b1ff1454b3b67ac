#pragma once
// The desktop's own settings, where the user grants the two permissions Brindle needs. The permission
// commands ask for the place by intent; each implementation knows how its desktop opens it.
//
// On X11: the desktop's accessibility settings (for example the GNOME or KDE settings panel, found through
// the search path) and its keyboard settings for Input Monitoring; where no such program is installed the
// call fails with a text that says so. It never reports success without having started something.

#include <expected>
#include <string>

namespace brindle {

class SystemSettings {
  public:
    virtual ~SystemSettings() = default;
    // Each starts the settings program and does not wait for it. The error says why nothing could be
    // opened (the system's text, or that no settings program is installed); the core puts its own prefix
    // before it.
    virtual std::expected<void, std::string> open_accessibility_settings() = 0;
    virtual std::expected<void, std::string> open_input_monitoring_settings() = 0;
};

} // namespace brindle
