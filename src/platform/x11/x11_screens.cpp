#include "platform/x11/x11_screens.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace brindle::x11 {

namespace {

bool contains(const RootRect& r, double x, double y) {
    return r.x <= x && x <= r.x + r.width && r.y <= y && y <= r.y + r.height;
}

RootRect intersect(const RootRect& a, const RootRect& b) {
    const double left = std::max(a.x, b.x);
    const double top = std::max(a.y, b.y);
    const double right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) {
        return a; // the work area misses this monitor: the whole monitor is usable
    }
    return {left, top, right - left, bottom - top};
}

// Reads a CARDINAL property of the root window; empty when absent.
std::vector<long> cardinals(Display* display, Window root, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, root, XInternAtom(display, name, False), 0, 1024, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && data != nullptr) {
        const auto* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + items);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

struct RootPoint {
    int x = 0;
    int y = 0;
};

// Where the pointer stands on the root window (0, 0 when it is on another screen).
RootPoint pointer_on_root(Display* display, Window root) {
    Window root_return = None;
    Window child = None;
    RootPoint point;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    XQueryPointer(display, root, &root_return, &child, &point.x, &point.y, &x, &y, &mask);
    return point;
}

} // namespace

X11Screens::X11Screens(std::unique_ptr<XConnection> connection) : connection_(std::move(connection)) {}

std::optional<RootRect> X11Screens::work_area() {
    Display* display = connection_->display();
    const std::vector<long> area = cardinals(display, connection_->root(), "_NET_WORKAREA");
    const std::vector<long> desktop = cardinals(display, connection_->root(), "_NET_CURRENT_DESKTOP");
    const std::size_t index = desktop.empty() ? 0 : static_cast<std::size_t>(std::max(0L, desktop[0]));
    if (area.size() < (index + 1) * 4) {
        return std::nullopt;
    }
    const long* r = area.data() + index * 4;
    return RootRect{static_cast<double>(r[0]), static_cast<double>(r[1]), static_cast<double>(r[2]),
                    static_cast<double>(r[3])};
}

std::vector<X11Screens::Monitor> X11Screens::monitors() {
    std::vector<Monitor> list;
    if (!connection_) {
        return list;
    }
    Display* display = connection_->display();
    int count = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(display, connection_->root(), True, &count)) {
        for (int i = 0; i < count; ++i) {
            const RootRect frame{static_cast<double>(info[i].x), static_cast<double>(info[i].y),
                                 static_cast<double>(info[i].width), static_cast<double>(info[i].height)};
            list.push_back({frame, frame, info[i].primary != 0});
        }
        XRRFreeMonitors(info);
    }
    if (list.empty()) {
        // No RandR monitors: the whole screen is one.
        const int screen = DefaultScreen(display);
        const RootRect frame{0, 0, static_cast<double>(DisplayWidth(display, screen)),
                             static_cast<double>(DisplayHeight(display, screen))};
        list.push_back({frame, frame, true});
    }
    if (std::none_of(list.begin(), list.end(), [](const Monitor& m) { return m.primary; })) {
        list.front().primary = true;
    }
    // The primary monitor first, as the system's own order puts it.
    const auto primary = std::find_if(list.begin(), list.end(), [](const Monitor& m) { return m.primary; });
    std::rotate(list.begin(), primary, primary + 1);
    if (const auto area = work_area()) {
        for (Monitor& monitor : list) {
            monitor.visible = intersect(monitor.frame, *area);
        }
    }
    return list;
}

ScreenSpace X11Screens::space() {
    MutexLock guard(lock_);
    const auto list = monitors();
    return {list.empty() ? RootRect{} : list.front().frame};
}

ScreenPoint X11Screens::mouse_location() {
    MutexLock guard(lock_);
    const auto list = monitors();
    if (list.empty()) {
        return {};
    }
    const auto [root_x, root_y] = pointer_on_root(connection_->display(), connection_->root());
    return ScreenSpace{list.front().frame}.to_screen(root_x, root_y);
}

std::vector<Screen> X11Screens::screens() {
    MutexLock guard(lock_);
    const auto list = monitors();
    std::vector<Screen> result;
    if (list.empty()) {
        return result;
    }
    const ScreenSpace space{list.front().frame};
    for (const Monitor& monitor : list) {
        result.push_back({space.to_screen(monitor.frame), space.to_screen(monitor.visible)});
    }
    return result;
}

std::optional<Screen> X11Screens::main_screen() {
    MutexLock guard(lock_);
    const auto list = monitors();
    if (list.empty()) {
        return std::nullopt;
    }
    const ScreenSpace space{list.front().frame};
    // The monitor under the pointer stands in for the one with the keyboard focus.
    const auto [root_x, root_y] = pointer_on_root(connection_->display(), connection_->root());
    const auto under = std::find_if(list.begin(), list.end(),
                                    [&](const Monitor& m) { return contains(m.frame, root_x, root_y); });
    const Monitor& monitor = under != list.end() ? *under : list.front();
    return Screen{space.to_screen(monitor.frame), space.to_screen(monitor.visible)};
}

} // namespace brindle::x11
