#pragma once
// The floating panel behaviour on X11, through the window manager's hints (EWMH and ICCCM):
// - the utility window type, kept above normal windows (_NET_WM_STATE_ABOVE), on every desktop
//   (_NET_WM_STATE_STICKY and _NET_WM_DESKTOP 0xFFFFFFFF), and out of task bars, pagers and window
//   cycling (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER);
// - a window that refuses the focus (the shell's input hint false, as for the overlay) also gets a user
//   time of 0, so the window manager does not focus it when it appears, and loses the WM_TAKE_FOCUS
//   protocol, so no click makes it take the focus; the focus model of a window that accepts the focus
//   (the main window, whose page takes typing, as a non-activating panel that becomes key does) is the
//   shell's and is left as it is.
// States are written as properties before the window is first mapped and asked of the window manager
// with client messages while it is mapped, as EWMH wants.
//
// Where it can only approximate: X11 has no application activation apart from the focus, no level above
// full-screen windows that every window manager honours, and nothing hides windows on deactivation, so
// "not hidden when deactivated" holds by itself.
//
// The keyboard focus is read as the window manager's active window (_NET_ACTIVE_WINDOW), or the X input
// focus without a window manager that keeps it; it is given with an activation request as a pager sends
// it, which window managers honour as the user's own choice (XSetInputFocus without one), and counts as
// arrived once the X input focus lies in the window.

#include "platform/native_window.hpp"
#include "platform/thread_annotations.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_screens.hpp"

#include <memory>
#include <mutex>

namespace brindle::x11 {

class X11FloatingPanel final : public NativeWindowBehavior {
  public:
    // Null connection: no X server; every X11 view lies in no window.
    X11FloatingPanel(std::unique_ptr<XConnection> connection, X11Screens& screens);

    bool is_native_view(const NativeView& view) override;
    std::optional<NativeWindowRef> window_of_view(const NativeView& view) override;
    PanelResult make_floating_panel(const NativeView& view) override;
    void order_front_regardless(NativeWindowRef window) override;
    std::optional<NativeWindowRef> focused_window() override;
    FocusResult give_focus(NativeWindowRef window, std::chrono::milliseconds timeout) override;
    ScreenRect frame(NativeWindowRef window) override;
    void set_frame_top_left_point(NativeWindowRef window, ScreenPoint point) override;

  private:
    bool exists(Window window) REQUIRES(lock_);
    void apply(Window window) REQUIRES(lock_);
    void set_state(Window window, bool mapped, const char* state) REQUIRES(lock_);
    std::optional<RootRect> outer_rect(Window window) REQUIRES(lock_);
    bool window_manager_activates() REQUIRES(lock_);
    bool has_input_focus(Window window) REQUIRES(lock_);

    Mutex lock_;
    // One caller at a time on the connection.
    std::unique_ptr<XConnection> connection_ PT_GUARDED_BY(lock_);
    X11Screens& screens_;
};

} // namespace brindle::x11
