#include "platform/x11/x11_access.hpp"

#include "platform/x11/atspi_bus.hpp"

namespace brindle::x11 {

X11Trust::X11Trust(DisplayCapabilities capabilities, std::function<bool()> accessibility_bus,
                   const ChangeSignal* bus_changes)
    : capabilities_(capabilities), accessibility_bus_(std::move(accessibility_bus)),
      bus_changes_(bus_changes) {}

bool X11Trust::is_process_trusted() {
    return capabilities_.display && capabilities_.xtest;
}

bool X11Trust::request_trust_with_prompt() {
    return is_process_trusted();
}

bool X11Trust::can_read_caret() {
    return capabilities_.display && accessibility_bus_ && accessibility_bus_();
}

std::expected<void, std::string> X11Trust::enable_assistive_technologies() {
    return x11::enable_assistive_technologies();
}

bool X11ListenAccess::preflight_listen_event_access() {
    return capabilities_.display && capabilities_.xinput2;
}

bool X11ListenAccess::request_listen_event_access() {
    return preflight_listen_event_access();
}

} // namespace brindle::x11
