#include "platform/x11/x11_floating_panel.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brindle::x11 {

namespace {

constexpr long NET_WM_STATE_ADD = 1;
constexpr long SOURCE_APPLICATION = 1;
constexpr long ALL_DESKTOPS = 0xFFFFFFFF;

std::vector<Atom> atom_list(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(display, window, property, 0, 64, False, XA_ATOM, &type, &format, &items, &after,
                           &data) == Success &&
        type == XA_ATOM && format == 32 && data != nullptr) {
        const auto* values = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            atoms.push_back(static_cast<Atom>(values[i]));
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return atoms;
}

} // namespace

X11FloatingPanel::X11FloatingPanel(std::unique_ptr<XConnection> connection, X11Screens& screens,
                                   KeyboardShared& shared)
    : connection_(std::move(connection)), screens_(screens), shared_(shared) {}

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
    shared_.watch_panel_window(window);
    return PanelResult::Applied;
}

void X11FloatingPanel::set_state(Window window, bool mapped, const char* state) {
    Display* display = connection_->display();
    const Atom net_wm_state = connection_->atom("_NET_WM_STATE");
    const Atom atom = connection_->atom(state);
    if (mapped) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = net_wm_state;
        message.xclient.format = 32;
        message.xclient.data.l[0] = NET_WM_STATE_ADD;
        message.xclient.data.l[1] = static_cast<long>(atom);
        message.xclient.data.l[3] = SOURCE_APPLICATION;
        XSendEvent(display, connection_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &message);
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
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = connection_->atom("_NET_WM_DESKTOP");
        message.xclient.format = 32;
        message.xclient.data.l[0] = all;
        message.xclient.data.l[1] = SOURCE_APPLICATION;
        XSendEvent(display, connection_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &message);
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
