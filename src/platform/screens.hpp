#pragma once
// The screens of the platform's global screen space and the mouse location in it, as the main window's
// placement reads them. Coordinates are those of the macOS design: points, origin at the bottom left of
// the primary screen, y growing upwards. The desktop implementation converts from the X11 root window
// (origin top left, y downwards) so that the core computes the same way on every platform.
//
// Only the main thread calls these.

#include <optional>
#include <vector>

namespace brindle {

struct ScreenPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct Screen {
    ScreenRect frame;
    // The part of the frame not covered by the menu bar (or panels) and the dock.
    ScreenRect visible_frame;
};

class Screens {
  public:
    virtual ~Screens() = default;
    virtual ScreenPoint mouse_location() = 0;
    // Every screen, in the system's order.
    virtual std::vector<Screen> screens() = 0;
    // The screen with the keyboard focus; none when the system has no screen at all.
    virtual std::optional<Screen> main_screen() = 0;
};

} // namespace brindle
