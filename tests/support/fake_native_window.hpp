#pragma once
// In-memory native windows behind the fake shell's views. A test adds a window and hands the view it
// gets back to a FakeWindow; every call is appended to a log ("make_floating_panel 1") so its order
// against the shell's calls can be checked, and the window's current settings can be read back.

#include "platform/native_window.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace brindle::testing {

struct FakeNativeWindowState {
    ScreenRect frame{0, 0, 560, 320};
    // How often the window was made a floating panel.
    int made_floating_panel = 0;
    std::optional<ScreenPoint> top_left{};
    int ordered_front = 0;
};

class FakeNativeWindows final : public NativeWindowBehavior {
  public:
    // The kind of view this platform understands; set it before adding windows.
    NativeView::Kind native_kind = NativeView::Kind::X11Window;

    // The window with the keyboard focus: one of the added ones, or any other id standing for another
    // application's window (which exists until `close_foreign_window`).
    void set_focused(std::optional<std::uintptr_t> window);
    std::optional<std::uintptr_t> focused();
    void close_foreign_window(std::uintptr_t window);
    // Whether `give_focus` lets the focus arrive.
    void set_focus_refused(bool refused);

    // Adds a native window and returns the view that lies in it.
    NativeView add_window(FakeNativeWindowState window = {});
    // A view of the native kind that lies in no window.
    NativeView add_view_without_window();

    FakeNativeWindowState window(const NativeView& view);
    std::vector<std::string> calls();
    void clear_calls();
    // Called with every log entry as it is made.
    void set_observer(std::function<void(const std::string&)> observer);

    bool is_native_view(const NativeView& view) override;
    std::optional<NativeWindowRef> window_of_view(const NativeView& view) override;
    PanelResult make_floating_panel(const NativeView& view) override;
    void order_front_regardless(NativeWindowRef window) override;
    std::optional<NativeWindowRef> focused_window() override;
    FocusResult give_focus(NativeWindowRef window, std::chrono::milliseconds timeout) override;
    ScreenRect frame(NativeWindowRef window) override;
    void set_frame_top_left_point(NativeWindowRef window, ScreenPoint point) override;

  private:
    void log(std::string entry);
    FakeNativeWindowState& at(NativeWindowRef window);
    // The window of a view of the native kind; none for a view without one. Needs the lock.
    std::optional<std::uintptr_t> window_id_of(const NativeView& view) const;

    std::mutex lock_;
    std::uintptr_t next_id_ = 1;
    std::map<std::uintptr_t, std::optional<std::uintptr_t>> view_to_window_;
    std::map<std::uintptr_t, FakeNativeWindowState> windows_;
    std::vector<std::string> calls_;
    std::optional<std::uintptr_t> focused_;
    std::vector<std::uintptr_t> closed_foreign_;
    bool focus_refused_ = false;
    std::function<void(const std::string&)> observer_;
};

} // namespace brindle::testing
