#include "platform/x11/x11_floating_panel.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <thread>
#include <vector>

namespace brindle::x11 {

namespace {

constexpr long NET_WM_STATE_ADD = 1;
constexpr long SOURCE_APPLICATION = 1;
// An activation the user asked for through a pager or task bar; window managers apply no focus-stealing
// prevention to it.
constexpr long SOURCE_PAGER = 2;
constexpr auto FOCUS_POLL = std::chrono::milliseconds(10);
constexpr long ALL_DESKTOPS = 0xFFFFFFFF;

// The 32-bit items of a property of `type` (at most `max_items`), as Xlib hands them out; empty when the
// property is absent or of another type.
std::vector<long> long_items(Display* display, Window window, Atom property, Atom type, long max_items) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual, &format, &items,
                           &after, &data) == Success &&
        actual == type && format == 32 && data != nullptr) {
        const auto* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + items);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

std::vector<Atom> atom_list(Display* display, Window window, Atom property, long max_items = 64) {
    const std::vector<long> values = long_items(display, window, property, XA_ATOM, max_items);
    return {values.begin(), values.end()};
}

// A client message about `window` to the root window, where the window manager listens for it (EWMH).
void send_to_root(XConnection& connection, Window window, const char* type,
                  std::initializer_list<long> data) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = connection.atom(type);
    message.xclient.format = 32;
    std::copy(data.begin(), data.end(), message.xclient.data.l);
    XSendEvent(connection.display(), connection.root(), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &message);
}

// The window manager's active window, when one keeps it; None otherwise.
Window active_window(XConnection& connection) {
    const std::vector<long> active = long_items(connection.display(), connection.root(),
                                                connection.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 1);
    return active.size() == 1 ? static_cast<Window>(active.front()) : None;
}

} // namespace

X11FloatingPanel::X11FloatingPanel(std::unique_ptr<XConnection> connection, X11Screens& screens)
    : connection_(std::move(connection)), screens_(screens) {}

bool X11FloatingPanel::is_native_view(const NativeView& view) {
    return view.kind == NativeView::Kind::X11Window;
}

bool X11FloatingPanel::exists(Window window) {
    if (!connection_ || window == None) {
        return false;
    }
    XWindowAttributes attributes;
    return XGetWindowAttributes(connection_->display(), window, &attributes) != 0;
}

std::optional<NativeWindowRef> X11FloatingPanel::window_of_view(const NativeView& view) {
    if (!is_native_view(view)) {
        return std::nullopt;
    }
    MutexLock guard(lock_);
    if (!exists(static_cast<Window>(view.handle))) {
        return std::nullopt;
    }
    return NativeWindowRef{view.handle};
}

PanelResult X11FloatingPanel::make_floating_panel(const NativeView& view) {
    if (!is_native_view(view)) {
        return PanelResult::ForeignView;
    }
    const auto window = static_cast<Window>(view.handle);
    {
        MutexLock guard(lock_);
        if (!exists(window)) {
            return PanelResult::NoWindow;
        }
        apply(window);
    }
    return PanelResult::Applied;
}

void X11FloatingPanel::set_state(Window window, bool mapped, const char* state) {
    Display* display = connection_->display();
    const Atom net_wm_state = connection_->atom("_NET_WM_STATE");
    const Atom atom = connection_->atom(state);
    if (mapped) {
        send_to_root(*connection_, window, "_NET_WM_STATE",
                     {NET_WM_STATE_ADD, static_cast<long>(atom), 0, SOURCE_APPLICATION});
        return;
    }
    std::vector<Atom> states = atom_list(display, window, net_wm_state);
    if (std::find(states.begin(), states.end(), atom) == states.end()) {
        states.push_back(atom);
        XChangeProperty(display, window, net_wm_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()),
                        static_cast<int>(states.size()));
    }
}

void X11FloatingPanel::apply(Window window) {
    Display* display = connection_->display();
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    const bool mapped = attributes.map_state != IsUnmapped;

    const Atom utility = connection_->atom("_NET_WM_WINDOW_TYPE_UTILITY");
    XChangeProperty(display, window, connection_->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&utility), 1);
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_SKIP_PAGER"}) {
        set_state(window, mapped, state);
    }
    const long all = ALL_DESKTOPS;
    if (mapped) {
        send_to_root(*connection_, window, "_NET_WM_DESKTOP", {all, SOURCE_APPLICATION});
    } else {
        XChangeProperty(display, window, connection_->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&all), 1);
    }

    // A window that refuses the focus must not get it on appearing or on a click either.
    XWMHints* hints = XGetWMHints(display, window);
    const bool refuses_focus = hints != nullptr && (hints->flags & InputHint) != 0 && hints->input == False;
    if (hints != nullptr) {
        XFree(hints);
    }
    if (refuses_focus) {
        const long never = 0;
        XChangeProperty(display, window, connection_->atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&never), 1);
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
            const Atom take_focus = connection_->atom("WM_TAKE_FOCUS");
            std::vector<Atom> kept;
            for (int i = 0; i < count; ++i) {
                if (protocols[i] != take_focus) {
                    kept.push_back(protocols[i]);
                }
            }
            if (static_cast<int>(kept.size()) != count) {
                XSetWMProtocols(display, window, kept.data(), static_cast<int>(kept.size()));
            }
            XFree(protocols);
        }
    }
    XFlush(display);
}

std::optional<NativeWindowRef> X11FloatingPanel::focused_window() {
    MutexLock guard(lock_);
    if (!connection_) {
        return std::nullopt;
    }
    Window focused = active_window(*connection_);
    if (focused == None) {
        int revert = 0;
        XGetInputFocus(connection_->display(), &focused, &revert);
    }
    // PointerRoot (1) and None: no window has the focus; the root window is no one's either.
    if (focused == None || focused == PointerRoot || focused == connection_->root()) {
        return std::nullopt;
    }
    return NativeWindowRef{static_cast<std::uintptr_t>(focused)};
}

bool X11FloatingPanel::window_manager_activates() {
    const std::vector<Atom> supported =
        atom_list(connection_->display(), connection_->root(), connection_->atom("_NET_SUPPORTED"), 4096);
    return std::ranges::find(supported, connection_->atom("_NET_ACTIVE_WINDOW")) != supported.end();
}

// Whether the X input focus lies in `window` or one of its descendants (toolkits may focus a child).
bool X11FloatingPanel::has_input_focus(Window window) {
    Display* display = connection_->display();
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    while (focused != None && focused != PointerRoot) {
        if (focused == window) {
            return true;
        }
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, focused, &root, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (focused == root) {
            return false;
        }
        focused = parent;
    }
    return false;
}

FocusResult X11FloatingPanel::give_focus(NativeWindowRef ref, std::chrono::milliseconds timeout) {
    const auto window = static_cast<Window>(ref.id);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        MutexLock guard(lock_);
        if (!exists(window)) {
            return FocusResult::Gone;
        }
        Display* display = connection_->display();
        if (window_manager_activates()) {
            send_to_root(*connection_, window, "_NET_ACTIVE_WINDOW", {SOURCE_PAGER, CurrentTime});
        } else {
            // An unviewable window cannot take the focus; the error is counted and ignored, and the wait
            // below then ends without it.
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        XFlush(display);
    }
    for (;;) {
        {
            MutexLock guard(lock_);
            if (!exists(window)) {
                return FocusResult::Gone;
            }
            if (has_input_focus(window)) {
                return FocusResult::Given;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return FocusResult::NotTaken;
        }
        std::this_thread::sleep_for(FOCUS_POLL);
    }
}

void X11FloatingPanel::order_front_regardless(NativeWindowRef window) {
    MutexLock guard(lock_);
    if (!exists(static_cast<Window>(window.id))) {
        return;
    }
    // Raising restacks without touching the focus.
    XRaiseWindow(connection_->display(), static_cast<Window>(window.id));
    XFlush(connection_->display());
}

std::optional<RootRect> X11FloatingPanel::outer_rect(Window window) {
    Display* display = connection_->display();
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display, window, connection_->root(), 0, 0, &x, &y, &child);
    // The window manager's frame around the window (none for the undecorated panels).
    long left = 0;
    long right = 0;
    long top = 0;
    long bottom = 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, connection_->atom("_NET_FRAME_EXTENTS"), 0, 4, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        type == XA_CARDINAL && items == 4 && data != nullptr) {
        const auto* extents = reinterpret_cast<const long*>(data);
        left = extents[0];
        right = extents[1];
        top = extents[2];
        bottom = extents[3];
    }
    if (data != nullptr) {
        XFree(data);
    }
    return RootRect{static_cast<double>(x - left), static_cast<double>(y - top),
                    static_cast<double>(attributes.width + left + right),
                    static_cast<double>(attributes.height + top + bottom)};
}

ScreenRect X11FloatingPanel::frame(NativeWindowRef window) {
    std::optional<RootRect> rect;
    {
        MutexLock guard(lock_);
        if (connection_) {
            rect = outer_rect(static_cast<Window>(window.id));
        }
    }
    return rect ? screens_.space().to_screen(*rect) : ScreenRect{};
}

void X11FloatingPanel::set_frame_top_left_point(NativeWindowRef window, ScreenPoint point) {
    if (!connection_) {
        return;
    }
    double x = 0;
    double y = 0;
    screens_.space().top_left_to_root(point, x, y);
    MutexLock guard(lock_);
    if (!exists(static_cast<Window>(window.id))) {
        return;
    }
    // With the default north-west gravity the window manager puts the frame's corner at the position.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    XMoveWindow(connection_->display(), static_cast<Window>(window.id), static_cast<int>(std::lround(x)),
                static_cast<int>(std::lround(y)));
    XFlush(connection_->display());
}

} // namespace brindle::x11
