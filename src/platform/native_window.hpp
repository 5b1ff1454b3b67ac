#pragma once
// The native window behind a shell window: what makes it a floating utility panel that can be shown and
// clicked without activating the application, bring to front without activating, and the window's frame
// for placement. Only the main thread calls these.
//
// The calls say what the core wants, not how a window system does it; each implementation maps them to its
// nearest facility and says where it can only approximate (on X11: the utility or notification window
// type, the sticky, above, skip-taskbar and skip-pager states, and a window that refuses the input focus).

#include "platform/native_view.hpp"
#include "platform/screens.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace brindle {

// The native window a view lies in (an NSWindow, or the X11 window on the desktop).
struct NativeWindowRef {
    std::uintptr_t id = 0;
    friend bool operator==(const NativeWindowRef&, const NativeWindowRef&) = default;
};

// What `make_floating_panel` did.
enum class PanelResult : std::uint8_t {
    // The window is a floating panel now (or was already).
    Applied,
    // The view is not of this platform's kind; nothing was changed.
    ForeignView,
    // The view is of this platform's kind but lies in no window; nothing was changed. The shell broke its
    // contract, which the core treats as a fatal internal error.
    NoWindow,
};

// What `give_focus` achieved.
enum class FocusResult : std::uint8_t {
    // The window has the keyboard focus now.
    Given,
    // The window no longer exists.
    Gone,
    // The window exists but did not get the focus in time (the window manager refused it, or the window
    // cannot take it).
    NotTaken,
};

class NativeWindowBehavior {
  public:
    virtual ~NativeWindowBehavior() = default;

    // Whether the shell's view is of this platform's own kind (an AppKit view on macOS, the shell's X11
    // window on the desktop). Views of any other kind are left alone by the core.
    virtual bool is_native_view(const NativeView& view) = 0;
    // The window the view lies in; none when it lies in no window.
    virtual std::optional<NativeWindowRef> window_of_view(const NativeView& view) = 0;

    // Makes the window the view lies in a floating panel: it never takes the keyboard focus and never
    // activates the application when shown or clicked, shows on every workspace (also over full-screen
    // windows), stays above normal windows, is left out of window cycling (task bar, pager, Alt+Tab), and is
    // not hidden when the application is deactivated. Safe to call again at any time (the core calls it
    // before and after every showing, because showing may reset some of it); any one-time set-up an
    // implementation needs is its own business. A failure of an individual window-system request is not
    // reported: the panel is as close as the window system allows.
    virtual PanelResult make_floating_panel(const NativeView& view) = 0;

    // Brings the window to the front without activating the application or taking the focus.
    virtual void order_front_regardless(NativeWindowRef window) = 0;

    // The top-level window that has the keyboard focus now, of any application (on X11 the window
    // manager's active window); none when no window has it.
    virtual std::optional<NativeWindowRef> focused_window() = 0;
    // Gives the keyboard focus to `window`, as a click on it or the task bar would, and waits until it has
    // arrived, for at most `timeout`. Blocks the calling thread meanwhile.
    virtual FocusResult give_focus(NativeWindowRef window, std::chrono::milliseconds timeout) = 0;

    // The window's frame in the screen space of `Screens` (points, origin bottom left, y upwards).
    virtual ScreenRect frame(NativeWindowRef window) = 0;
    // Moves the window so that its top-left corner lies at `point` (the same screen space).
    virtual void set_frame_top_left_point(NativeWindowRef window, ScreenPoint point) = 0;
};

} // namespace brindle
