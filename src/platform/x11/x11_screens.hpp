#pragma once
// Screens and the mouse location from XRandR's monitors and XQueryPointer, in the coordinates the core's
// placement expects: points, origin at the bottom left of the primary monitor, y upwards. The root
// window's pixels are taken as points (X11 has no per-monitor scale; a desktop-wide scale is the
// toolkit's business), and the visible part of each monitor is what the window manager's work area
// leaves of it.

#include "platform/screens.hpp"
#include "platform/thread_annotations.hpp"
#include "platform/x11/x11_display.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace brindle::x11 {

// A rectangle of the root window: pixels, origin top left, y downwards.
struct RootRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Converts between the root window and the core's screen space, given the primary monitor.
struct ScreenSpace {
    RootRect primary;
    ScreenRect to_screen(const RootRect& r) const {
        return {r.x - primary.x, (primary.y + primary.height) - (r.y + r.height), r.width, r.height};
    }
    ScreenPoint to_screen(double x, double y) const {
        return {x - primary.x, (primary.y + primary.height) - y};
    }
    // The root position of a top-left corner given in screen space.
    void top_left_to_root(ScreenPoint p, double& x, double& y) const {
        x = p.x + primary.x;
        y = (primary.y + primary.height) - p.y;
    }
};

class X11Screens final : public Screens {
  public:
    // Null connection: no X server, no screens (the mouse stands at the origin).
    explicit X11Screens(std::unique_ptr<XConnection> connection);

    ScreenPoint mouse_location() override;
    std::vector<Screen> screens() override;
    std::optional<Screen> main_screen() override;

    // The current conversion (for the window frames of the panel behaviour).
    ScreenSpace space();

  private:
    struct Monitor {
        RootRect frame;
        RootRect visible;
        bool primary = false;
    };
    std::vector<Monitor> monitors() REQUIRES(lock_);
    std::optional<RootRect> work_area() REQUIRES(lock_);

    Mutex lock_;
    // One caller at a time on the connection.
    std::unique_ptr<XConnection> connection_ PT_GUARDED_BY(lock_);
};

} // namespace brindle::x11
