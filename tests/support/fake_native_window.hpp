#pragma once
// In-memory native windows behind the fake shell's views. A test adds a window and hands the view it
// gets back to a FakeWindow; every call is appended to a log ("set_level 1 3") so the order of the panel
// settings can be checked, and the window's current settings can be read back.

#include "platform/native_window.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace brindle::testing {

struct FakeNativeWindowState {
    std::optional<std::uintptr_t> class_id = 100; // none: the runtime gives no class
    bool responds_to_prevents_activation = true;
    ScreenRect frame{0, 0, 560, 320};
    bool prevents_activation = false;
    std::uint64_t collection_behavior = 0;
    bool hides_on_deactivate = true;
    std::int64_t level = 0;
    std::optional<ScreenPoint> top_left{};
    int ordered_front = 0;
};

class FakeNativeWindows final : public NativeWindowBehavior {
  public:
    // The kind of view this platform understands.
    static constexpr NativeView::Kind native_kind = NativeView::Kind::X11Window;

    // Adds a native window and returns the view that lies in it.
    NativeView add_window(FakeNativeWindowState window = {});
    // A view of the native kind that lies in no window.
    NativeView add_view_without_window();
    // The class implements `selector` itself, so the runtime will not add it.
    void implement_in_class(std::uintptr_t class_id, const std::string& selector);

    FakeNativeWindowState window(const NativeView& view);
    // The method the class answers `selector` with, when one was added.
    std::optional<NativeBoolMethod> added_method(std::uintptr_t class_id, const std::string& selector);
    std::vector<std::string> calls();
    void clear_calls();
    // Called with every log entry as it is made.
    void set_observer(std::function<void(const std::string&)> observer);

    bool is_native_view(const NativeView& view) override;
    std::optional<NativeWindowRef> window_of_view(const NativeView& view) override;
    bool responds_to_set_prevents_activation(NativeWindowRef window) override;
    void set_prevents_activation(NativeWindowRef window, bool prevents) override;
    void set_collection_behavior(NativeWindowRef window, std::uint64_t behavior) override;
    void set_hides_on_deactivate(NativeWindowRef window, bool hides) override;
    void set_level(NativeWindowRef window, std::int64_t level) override;
    std::optional<NativeWindowClass> class_of_window(NativeWindowRef window) override;
    bool class_add_method(NativeWindowClass window_class, std::string_view selector, NativeBoolMethod method,
                          std::string_view type_encoding) override;
    void order_front_regardless(NativeWindowRef window) override;
    ScreenRect frame(NativeWindowRef window) override;
    void set_frame_top_left_point(NativeWindowRef window, ScreenPoint point) override;

  private:
    void log(std::string entry);
    FakeNativeWindowState& at(NativeWindowRef window);

    std::mutex lock_;
    std::uintptr_t next_id_ = 1;
    std::map<std::uintptr_t, std::optional<std::uintptr_t>> view_to_window_;
    std::map<std::uintptr_t, FakeNativeWindowState> windows_;
    std::set<std::pair<std::uintptr_t, std::string>> implemented_;
    std::map<std::pair<std::uintptr_t, std::string>, NativeBoolMethod> added_;
    std::vector<std::string> calls_;
    std::function<void(const std::string&)> observer_;
};

} // namespace brindle::testing
