#pragma once
// The two permissions, as the desktop really allows them. There is no permission prompt on X11: a
// client that can reach the display may post keystrokes and observe the keyboard. So Accessibility
// trust means synthetic input (XTest) is there, and Input Monitoring means raw keyboard events (XInput2)
// can be read; without an X server both are false. The accessibility bus serves the caret alone: while
// it is absent the caret cannot be read, and nothing else stops.

#include "platform/accessibility.hpp"
#include "platform/listen_access.hpp"

#include <functional>

namespace brindle::x11 {

struct DisplayCapabilities {
    bool display = false; // an X server answered
    bool xtest = false;
    bool xinput2 = false;
};

class X11Trust final : public Accessibility {
  public:
    // `accessibility_bus` answers whether the accessibility bus runs right now, and `bus_changes`
    // announces each change of that answer.
    X11Trust(DisplayCapabilities capabilities, std::function<bool()> accessibility_bus,
             const ChangeSignal* bus_changes);
    bool is_process_trusted() override;
    // Nothing to prompt for: the answer is the same as the plain question.
    bool request_trust_with_prompt() override;
    bool can_read_caret() override;
    // Sets the IsEnabled switch of org.a11y.Status on the session bus, as the desktop's settings do.
    std::expected<void, std::string> enable_assistive_technologies() override;
    // The extensions of a display never change while it stays connected, so only the bus moves an answer.
    const ChangeSignal* answer_changes() const override { return bus_changes_; }

  private:
    DisplayCapabilities capabilities_;
    std::function<bool()> accessibility_bus_;
    const ChangeSignal* bus_changes_;
};

class X11ListenAccess final : public ListenAccess {
  public:
    explicit X11ListenAccess(DisplayCapabilities capabilities) : capabilities_(capabilities) {}
    bool preflight_listen_event_access() override;
    bool request_listen_event_access() override;
    // Fixed for the life of the display connection: nothing is ever announced.
    const ChangeSignal* answer_changes() const override { return &never_; }

  private:
    DisplayCapabilities capabilities_;
    ChangeSignal never_;
};

} // namespace brindle::x11
