/*
 * Keeps the fake native windows in maps guarded by one mutex. Each added view gets a fresh id from
 * a shared counter and maps either to its own id as a window or to no window. Every
 * NativeWindowBehavior call first appends its name and arguments to the log, taking the lock only
 * inside log, and then locks again to read or change the window state. The private helpers `at`
 * and `window_id_of` take no lock, so their callers must already hold `lock_`.
 */
#include "support/fake_native_window.hpp"

#include <charconv>
#include <sstream>

namespace brindle::testing {

namespace {

// The shortest text that reads back as the same double.
std::string text(double value) {
    // std::to_chars without a format picks the shortest form that round-trips, e.g. 0.1 becomes
    // "0.1" and 560.0 becomes "560"; 64 bytes leaves ample room for any double.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Writes the name, then each part after a single space, with bools printed as true or false:
// entry("give_focus", 3, 250) gives "give_focus 3 250".
template <typename... Parts> std::string entry(std::string_view name, const Parts&... parts) {
    std::ostringstream out;
    out << std::boolalpha << name;
    ((out << ' ' << parts), ...);
    return out.str();
}

} // namespace

NativeView FakeNativeWindows::add_window(FakeNativeWindowState window) {
    std::lock_guard guard(lock_);
    // One counter serves both windows and windowless views, so no two views share a handle, and
    // the window id equals the view's handle.
    const std::uintptr_t id = next_id_++;
    windows_[id] = window;
    view_to_window_[id] = id;
    return NativeView{native_kind, id};
}

NativeView FakeNativeWindows::add_view_without_window() {
    std::lock_guard guard(lock_);
    const std::uintptr_t id = next_id_++;
    view_to_window_[id] = std::nullopt;
    return NativeView{native_kind, id};
}

FakeNativeWindowState FakeNativeWindows::window(const NativeView& view) {
    std::lock_guard guard(lock_);
    // Throws std::out_of_range for a handle that was never added; the view must come from
    // add_window.
    return windows_.at(*view_to_window_.at(view.handle));
}

std::vector<std::string> FakeNativeWindows::calls() {
    std::lock_guard guard(lock_);
    return calls_;
}

void FakeNativeWindows::clear_calls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

void FakeNativeWindows::set_observer(std::function<void(const std::string&)> observer) {
    std::lock_guard guard(lock_);
    observer_ = std::move(observer);
}

// The observer is copied under the lock and called after the lock is released, so it may call
// calls() or any logged method without deadlocking on the non-recursive mutex.
void FakeNativeWindows::log(std::string entry) {
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard guard(lock_);
        calls_.push_back(entry);
        observer = observer_;
    }
    if (observer) {
        observer(entry);
    }
}

FakeNativeWindowState& FakeNativeWindows::at(NativeWindowRef window) {
    return windows_.at(window.id);
}

bool FakeNativeWindows::is_native_view(const NativeView& view) {
    return view.kind == native_kind;
}

std::optional<std::uintptr_t> FakeNativeWindows::window_id_of(const NativeView& view) const {
    const auto it = view_to_window_.find(view.handle);
    // A view of another kind, or a handle that was never added, gives nullopt; a windowless view
    // gives the nullopt it was stored with.
    if (view.kind != native_kind || it == view_to_window_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<NativeWindowRef> FakeNativeWindows::window_of_view(const NativeView& view) {
    // Logging comes before locking because log takes lock_ itself.
    log(entry("window_of_view", view.handle));
    std::lock_guard guard(lock_);
    const auto id = window_id_of(view);
    if (!id) {
        return std::nullopt;
    }
    return NativeWindowRef{*id};
}

PanelResult FakeNativeWindows::make_floating_panel(const NativeView& view) {
    log(entry("make_floating_panel", view.handle));
    std::lock_guard guard(lock_);
    // The kind is checked first, so a foreign view reports ForeignView even when its handle equals
    // a native id; a native handle that was never added counts as NoWindow.
    if (view.kind != native_kind) {
        return PanelResult::ForeignView;
    }
    const auto id = window_id_of(view);
    if (!id) {
        return PanelResult::NoWindow;
    }
    ++windows_.at(*id).made_floating_panel;
    return PanelResult::Applied;
}

void FakeNativeWindows::order_front_regardless(NativeWindowRef window) {
    log(entry("order_front_regardless", window.id));
    std::lock_guard guard(lock_);
    ++at(window).ordered_front;
}

void FakeNativeWindows::set_focused(std::optional<std::uintptr_t> window) {
    std::lock_guard guard(lock_);
    focused_ = window;
}

std::optional<std::uintptr_t> FakeNativeWindows::focused() {
    std::lock_guard guard(lock_);
    return focused_;
}

void FakeNativeWindows::close_foreign_window(std::uintptr_t window) {
    std::lock_guard guard(lock_);
    closed_foreign_.push_back(window);
    if (focused_ == window) {
        focused_.reset();
    }
}

void FakeNativeWindows::set_focus_refused(bool refused) {
    std::lock_guard guard(lock_);
    focus_refused_ = refused;
}

std::optional<NativeWindowRef> FakeNativeWindows::focused_window() {
    log("focused_window");
    std::lock_guard guard(lock_);
    if (!focused_) {
        return std::nullopt;
    }
    return NativeWindowRef{*focused_};
}

FocusResult FakeNativeWindows::give_focus(NativeWindowRef window, std::chrono::milliseconds timeout) {
    log(entry("give_focus", window.id, timeout.count()));
    std::lock_guard guard(lock_);
    // A closed foreign window answers Gone even while focus is refused; the timeout is only logged
    // and never waited on.
    if (std::ranges::find(closed_foreign_, window.id) != closed_foreign_.end()) {
        return FocusResult::Gone;
    }
    if (focus_refused_) {
        return FocusResult::NotTaken;
    }
    focused_ = window.id;
    return FocusResult::Given;
}

ScreenRect FakeNativeWindows::frame(NativeWindowRef window) {
    log(entry("frame", window.id));
    std::lock_guard guard(lock_);
    // Returns the stored frame, which set_frame_top_left_point leaves untouched; that point is
    // kept separately in top_left.
    return at(window).frame;
}

void FakeNativeWindows::set_frame_top_left_point(NativeWindowRef window, ScreenPoint point) {
    // Logs both coordinates as one part, e.g. "set_frame_top_left_point 1 10.5,20".
    log(entry("set_frame_top_left_point", window.id, text(point.x) + "," + text(point.y)));
    std::lock_guard guard(lock_);
    at(window).top_left = point;
}

} // namespace brindle::testing
