#include "support/fake_native_window.hpp"

#include <charconv>
#include <sstream>

namespace brindle::testing {

namespace {

// The shortest text that reads back as the same double.
std::string text(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

template <typename... Parts> std::string entry(std::string_view name, const Parts&... parts) {
    std::ostringstream out;
    out << std::boolalpha << name;
    ((out << ' ' << parts), ...);
    return out.str();
}

} // namespace

NativeView FakeNativeWindows::add_window(FakeNativeWindowState window) {
    std::lock_guard guard(lock_);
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

void FakeNativeWindows::implement_in_class(std::uintptr_t class_id, const std::string& selector) {
    std::lock_guard guard(lock_);
    implemented_.insert({class_id, selector});
}

FakeNativeWindowState FakeNativeWindows::window(const NativeView& view) {
    std::lock_guard guard(lock_);
    return windows_.at(*view_to_window_.at(view.handle));
}

std::optional<NativeBoolMethod> FakeNativeWindows::added_method(std::uintptr_t class_id,
                                                                const std::string& selector) {
    std::lock_guard guard(lock_);
    const auto it = added_.find({class_id, selector});
    if (it == added_.end()) {
        return std::nullopt;
    }
    return it->second;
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

std::optional<NativeWindowRef> FakeNativeWindows::window_of_view(const NativeView& view) {
    log(entry("window_of_view", view.handle));
    std::lock_guard guard(lock_);
    const auto it = view_to_window_.find(view.handle);
    if (it == view_to_window_.end() || !it->second) {
        return std::nullopt;
    }
    return NativeWindowRef{*it->second};
}

bool FakeNativeWindows::responds_to_set_prevents_activation(NativeWindowRef window) {
    log(entry("responds_to_set_prevents_activation", window.id));
    std::lock_guard guard(lock_);
    return at(window).responds_to_prevents_activation;
}

void FakeNativeWindows::set_prevents_activation(NativeWindowRef window, bool prevents) {
    log(entry("set_prevents_activation", window.id, prevents));
    std::lock_guard guard(lock_);
    at(window).prevents_activation = prevents;
}

void FakeNativeWindows::set_collection_behavior(NativeWindowRef window, std::uint64_t behavior) {
    log(entry("set_collection_behavior", window.id, behavior));
    std::lock_guard guard(lock_);
    at(window).collection_behavior = behavior;
}

void FakeNativeWindows::set_hides_on_deactivate(NativeWindowRef window, bool hides) {
    log(entry("set_hides_on_deactivate", window.id, hides));
    std::lock_guard guard(lock_);
    at(window).hides_on_deactivate = hides;
}

void FakeNativeWindows::set_level(NativeWindowRef window, std::int64_t level) {
    log(entry("set_level", window.id, level));
    std::lock_guard guard(lock_);
    at(window).level = level;
}

std::optional<NativeWindowClass> FakeNativeWindows::class_of_window(NativeWindowRef window) {
    log(entry("class_of_window", window.id));
    std::lock_guard guard(lock_);
    const auto class_id = at(window).class_id;
    if (!class_id) {
        return std::nullopt;
    }
    return NativeWindowClass{*class_id};
}

bool FakeNativeWindows::class_add_method(NativeWindowClass window_class, std::string_view selector,
                                         NativeBoolMethod method, std::string_view type_encoding) {
    log(entry("class_add_method", window_class.id, selector, type_encoding));
    std::lock_guard guard(lock_);
    const std::pair<std::uintptr_t, std::string> key{window_class.id, std::string(selector)};
    if (implemented_.contains(key) || added_.contains(key)) {
        return false;
    }
    added_[key] = method;
    return true;
}

void FakeNativeWindows::order_front_regardless(NativeWindowRef window) {
    log(entry("order_front_regardless", window.id));
    std::lock_guard guard(lock_);
    ++at(window).ordered_front;
}

ScreenRect FakeNativeWindows::frame(NativeWindowRef window) {
    log(entry("frame", window.id));
    std::lock_guard guard(lock_);
    return at(window).frame;
}

void FakeNativeWindows::set_frame_top_left_point(NativeWindowRef window, ScreenPoint point) {
    log(entry("set_frame_top_left_point", window.id, text(point.x) + "," + text(point.y)));
    std::lock_guard guard(lock_);
    at(window).top_left = point;
}

} // namespace brindle::testing
