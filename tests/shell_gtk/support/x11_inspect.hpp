#pragma once
// What the window manager and a user see of Brindle's windows, read over a connection of the test's own:
// window properties (as xprop shows them), geometry, mapping, the tray icon and its menu, and a window the
// test owns to hold the keyboard focus or to paint a backdrop.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindle::testing {

struct Geometry {
    int x = 0; // absolute, on the root window
    int y = 0;
    int width = 0;
    int height = 0;
};

class X11Inspector {
  public:
    X11Inspector();
    ~X11Inspector();
    X11Inspector(const X11Inspector&) = delete;
    X11Inspector& operator=(const X11Inspector&) = delete;

    Display* display() { return display_; }
    Window root() const { return root_; }

    // Every window below the root whose WM_CLASS is (instance, class).
    std::vector<Window> windows_of_class(const std::string& instance, const std::string& klass);
    // Brindle's top-level with the window role ("main", "overlay").
    std::optional<Window> brindle_window(const std::string& role);
    // The tray icon: Brindle's XEmbed plug inside the tray.
    std::optional<Window> tray_icon();
    // A mapped popup menu of Brindle's (the tray menu).
    std::optional<Window> popup_menu();

    std::vector<std::string> atoms(Window window, const char* property);
    std::optional<std::string> text(Window window, const char* property);
    std::optional<unsigned long> cardinal(Window window, const char* property);
    std::optional<XSizeHints> normal_hints(Window window);
    // WM_HINTS input: whether the window takes the keyboard focus from the window manager.
    std::optional<bool> accepts_input(Window window);
    // The decorations field of _MOTIF_WM_HINTS, when the window sets it.
    std::optional<unsigned long> motif_decorations(Window window);
    Geometry geometry(Window window);
    bool viewable(Window window);
    Window focused_window();

    // Asks the window to close, as a window manager's close button does.
    void request_close(Window window);

    // A plain window of the test's own, mapped and managed; `desktop_type` makes it the desktop
    // background, which the window manager keeps below everything.
    Window create_window(int x, int y, int width, int height, unsigned long pixel, bool desktop_type = false);
    void destroy_window(Window window);
    void focus(Window window);
    // Key presses that reached `window` since the last call (their key codes).
    std::vector<unsigned> take_key_presses(Window window);

  private:
    Display* display_;
    Window root_;
};

// Runs a program (xdotool, import) to completion with a deadline; returns its exit code, or -1 when it
// could not start or overran the deadline (it is then killed).
int run_program(const std::vector<std::string>& argv, int timeout_ms = 10000);

// A screenshot of the whole screen through ImageMagick's `import`, saved at `path`, as RGBA pixels.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    struct Pixel {
        int r, g, b;
    };
    [[nodiscard]] Pixel at(int x, int y) const;
};
std::optional<Screenshot> take_screenshot(const std::string& path);

} // namespace brindle::testing
