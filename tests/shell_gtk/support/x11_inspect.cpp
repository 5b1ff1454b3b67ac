/*
 * Gives the tests their own Xlib connection, both to read what Brindle's windows expose and to act
 * as an ordinary client. Windows are found by a recursive XQueryTree walk filtered by WM_CLASS,
 * and Property frees the buffer Xlib returns when it leaves scope. The finder methods build on
 * windows_of_class and the property readers, and the window helpers sync after each request so the
 * server has acted before the test goes on. X errors are ignored for the whole connection, so a
 * window that vanishes mid-query gives a failed call instead of ending the process. run_program
 * and take_screenshot spawn external tools with a deadline, and the screenshot is decoded with
 * libpng's simplified API.
 */
#include "support/x11_inspect.hpp"

#include <X11/Xatom.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

// Passed unchanged to the spawned tools.
extern char** environ;

namespace brindle::testing {

namespace {

// Holds one property read, and its destructor returns the data buffer to Xlib.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    ~Property() {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

// The length is counted in 32-bit units, so up to 256 KiB is requested and any longer value is cut
// short. The result is false when the call fails or the property is absent, which leaves data
// null.
bool read_property(Display* d, Window w, const char* name, Property& out) {
    const Atom atom = XInternAtom(d, name, False);
    unsigned long after = 0;
    return XGetWindowProperty(d, w, atom, 0, 1 << 16, False, AnyPropertyType, &out.type, &out.format,
                              &out.count, &after, &out.data) == Success &&
           out.data != nullptr;
}

// Adds every window below w in pre-order, leaving out w itself. A window whose tree query fails,
// for example because it was destroyed, adds nothing below it.
void collect(Display* d, Window w, std::vector<Window>& out) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) {
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        out.push_back(children[i]);
        collect(d, children[i], out);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

// Returning 0 here replaces Xlib's default handler, which would end the test process on the first
// error.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

X11Inspector::X11Inspector() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) {
        throw std::runtime_error("the tests need an X display (run them through scripts/with-desktop)");
    }
    root_ = DefaultRootWindow(display_);
    // Windows come and go while the tests look at them.
    XSetErrorHandler(ignore_errors);
}

X11Inspector::~X11Inspector() {
    XCloseDisplay(display_);
}

// XGetClassHint allocates both strings, and they are freed whether or not the window matches.
std::vector<Window> X11Inspector::windows_of_class(const std::string& instance, const std::string& klass) {
    std::vector<Window> all;
    collect(display_, root_, all);
    std::vector<Window> found;
    for (Window w : all) {
        XClassHint hint{};
        if (XGetClassHint(display_, w, &hint) != 0) {
            if (instance == hint.res_name && klass == hint.res_class) {
                found.push_back(w);
            }
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    return found;
}

std::optional<Window> X11Inspector::brindle_window(const std::string& role) {
    // Top-levels carry the class "Brindle". A window without a role reads as nullopt and never
    // equals `role`.
    for (Window w : windows_of_class("brindle", "Brindle")) {
        if (text(w, "WM_WINDOW_ROLE") == role) {
            return w;
        }
    }
    return std::nullopt;
}

std::optional<Window> X11Inspector::tray_icon() {
    // The tray plug carries the lowercase class, and _XEMBED_INFO tells it apart from the other
    // windows of that class.
    for (Window w : windows_of_class("brindle", "brindle")) {
        Property info;
        if (read_property(display_, w, "_XEMBED_INFO", info)) {
            return w;
        }
    }
    return std::nullopt;
}

std::optional<Window> X11Inspector::popup_menu() {
    // Both class spellings are searched. Requiring the menu to be viewable skips an unmapped menu
    // left over from an earlier opening.
    for (const char* klass : {"Brindle", "brindle"}) {
        for (Window w : windows_of_class("brindle", klass)) {
            const auto types = atoms(w, "_NET_WM_WINDOW_TYPE");
            const bool menu = std::ranges::any_of(types, [](const std::string& t) {
                return t == "_NET_WM_WINDOW_TYPE_POPUP_MENU" || t == "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU";
            });
            if (menu && viewable(w)) {
                return w;
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> X11Inspector::atoms(Window window, const char* property) {
    Property p;
    std::vector<std::string> out;
    // Atom lists are format 32. A missing property or any other format gives an empty list.
    if (!read_property(display_, window, property, p) || p.format != 32) {
        return out;
    }
    // Xlib hands format-32 data over as an array of longs, and Atom has the same width.
    const auto* values = reinterpret_cast<const Atom*>(p.data);
    for (unsigned long i = 0; i < p.count; ++i) {
        char* name = XGetAtomName(display_, values[i]);
        if (name != nullptr) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

std::optional<std::string> X11Inspector::text(Window window, const char* property) {
    Property p;
    if (!read_property(display_, window, property, p) || p.format != 8) {
        return std::nullopt;
    }
    // For format 8, count is the number of bytes. The value is not assumed to end in NUL and may
    // contain NULs inside it.
    return std::string(reinterpret_cast<const char*>(p.data), p.count);
}

std::optional<unsigned long> X11Inspector::cardinal(Window window, const char* property) {
    Property p;
    if (!read_property(display_, window, property, p) || p.format != 32 || p.count < 1) {
        return std::nullopt;
    }
    // Xlib hands 32-bit items over as longs, sign-extended.
    return *reinterpret_cast<const unsigned long*>(p.data) & 0xFFFFFFFFUL;
}

std::optional<XSizeHints> X11Inspector::normal_hints(Window window) {
    XSizeHints hints{};
    long supplied = 0;
    // Zero means the window has no WM_NORMAL_HINTS. The `supplied` mask is not checked.
    if (XGetWMNormalHints(display_, window, &hints, &supplied) == 0) {
        return std::nullopt;
    }
    return hints;
}

std::optional<bool> X11Inspector::accepts_input(Window window) {
    XWMHints* hints = XGetWMHints(display_, window);
    if (hints == nullptr) {
        return std::nullopt;
    }
    std::optional<bool> input;
    // The result is nullopt both when WM_HINTS is absent and when it leaves out the input field.
    if ((hints->flags & InputHint) != 0) {
        input = hints->input != False;
    }
    XFree(hints);
    return input;
}

std::optional<unsigned long> X11Inspector::motif_decorations(Window window) {
    Property p;
    // The first three longs are flags, functions and decorations. Decorations count only when flag
    // bit 2 says the field is set.
    if (!read_property(display_, window, "_MOTIF_WM_HINTS", p) || p.format != 32 || p.count < 3) {
        return std::nullopt;
    }
    const auto* values = reinterpret_cast<const unsigned long*>(p.data);
    constexpr unsigned long decorations_flag = 2;
    if ((values[0] & decorations_flag) == 0) {
        return std::nullopt;
    }
    return values[2];
}

// Returns all zeros when the window is gone. The origin is translated to root coordinates, and
// width and height leave out the border.
Geometry X11Inspector::geometry(Window window) {
    XWindowAttributes attributes{};
    Geometry g;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return g;
    }
    Window child = 0;
    XTranslateCoordinates(display_, window, root_, 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    return g;
}

bool X11Inspector::viewable(Window window) {
    XWindowAttributes attributes{};
    // IsViewable needs the window and all of its ancestors to be mapped.
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The result can also be None or PointerRoot instead of a real window.
Window X11Inspector::focused_window() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

// Sent with an empty event mask, so it goes to the client that created the window. The flush sends
// it right away.
void X11Inspector::request_close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

// The selected events let take_key_presses read keys, and the US position and size hints ask the
// window manager to keep the given placement. The desktop type is set before mapping, so the
// window manager sees it when it manages the window. XSync makes sure the window exists before the
// id is returned.
Window X11Inspector::create_window(int x, int y, int width, int height, unsigned long pixel,
                                   bool desktop_type) {
    const Window w = XCreateSimpleWindow(display_, root_, x, y, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, pixel);
    XSelectInput(display_, w, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display_, w, &hints);
    XStoreName(display_, w, desktop_type ? "backdrop" : "target");
    if (desktop_type) {
        const Atom type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
        const Atom desktop = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(display_, w, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
    }
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
}

void X11Inspector::destroy_window(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

void X11Inspector::focus(Window window) {
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

// Takes only this window's KeyPress events off the queue, without blocking, and leaves every other
// event queued.
std::vector<unsigned> X11Inspector::take_key_presses(Window window) {
    std::vector<unsigned> codes;
    XEvent event;
    while (XCheckWindowEvent(display_, window, KeyPressMask, &event)) {
        codes.push_back(event.xkey.keycode);
    }
    return codes;
}

// posix_spawnp looks the program up on PATH. The const_cast only fits the spawn signature, and the
// strings are not changed. The status is polled every 10 ms, and a program killed at the deadline
// is reaped before returning. A signal exit also gives -1.
int run_program(const std::vector<std::string>& argv, int timeout_ms) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Screenshot::Pixel Screenshot::at(int x, int y) const {
    // Rows are packed at 4 bytes per pixel and alpha is dropped. For example, with width 10, pixel
    // (2, 1) starts at byte (10 + 2) * 4 = 48.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

std::optional<Screenshot> take_screenshot(const std::string& path) {
    // libpng can read the file only if import wrote it as PNG.
    if (run_program({"import", "-window", "root", path}) != 0) {
        return std::nullopt;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return std::nullopt;
    }
    // Setting the format after the header is read makes libpng convert any PNG layout to RGBA.
    image.format = PNG_FORMAT_RGBA;
    Screenshot shot;
    shot.width = static_cast<int>(image.width);
    shot.height = static_cast<int>(image.height);
    // A row stride of 0 means packed rows, which is the layout that at() indexes.
    shot.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, shot.rgba.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    return shot;
}

} // namespace brindle::testing
