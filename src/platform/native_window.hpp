#pragma once
// The native window behind a shell window, and what turns it into a floating utility panel that can be
// shown and clicked without activating the application: prevents-activation, collection behaviour,
// hides-on-deactivate, level, a method added once to the window class, bring to front without
// activating, and the window's frame for placement.
//
// The operations are those of an NSWindow; the desktop implementation maps each to the nearest window
// manager facility (override-redirect or utility hints, sticky and skip-taskbar states, the above state,
// input focus refusal). Only the main thread calls these.

#include "platform/screens.hpp"
#include "shell/shell.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindle {

// The native window (an NSWindow, or the X11 window on the desktop).
struct NativeWindowRef {
    std::uintptr_t id = 0;
    friend bool operator==(const NativeWindowRef&, const NativeWindowRef&) = default;
};

// The class of a native window, to which a method can be added.
struct NativeWindowClass {
    std::uintptr_t id = 0;
    friend bool operator==(const NativeWindowClass&, const NativeWindowClass&) = default;
};

// A method implementation that takes no argument besides its receiver and answers a boolean.
using NativeBoolMethod = bool (*)();

class NativeWindowBehavior {
  public:
    virtual ~NativeWindowBehavior() = default;

    // Whether the shell's view is of this platform's own kind (an AppKit view on macOS, the shell's X11
    // window on the desktop). Views of any other kind are left alone by the core.
    virtual bool is_native_view(const NativeView& view) = 0;
    // The window the view lies in; none when it lies in no window.
    virtual std::optional<NativeWindowRef> window_of_view(const NativeView& view) = 0;

    // Whether the window answers the private prevents-activation call.
    virtual bool responds_to_set_prevents_activation(NativeWindowRef window) = 0;
    virtual void set_prevents_activation(NativeWindowRef window, bool prevents) = 0;
    virtual void set_collection_behavior(NativeWindowRef window, std::uint64_t behavior) = 0;
    virtual void set_hides_on_deactivate(NativeWindowRef window, bool hides) = 0;
    virtual void set_level(NativeWindowRef window, std::int64_t level) = 0;

    // The window's class; none when the runtime gives none.
    virtual std::optional<NativeWindowClass> class_of_window(NativeWindowRef window) = 0;
    // Adds `method` under `selector` to the class unless the class implements the selector itself
    // (an inherited implementation is overridden). Returns whether the method was added.
    virtual bool class_add_method(NativeWindowClass window_class, std::string_view selector,
                                  NativeBoolMethod method, std::string_view type_encoding) = 0;

    // Brings the window to the front without activating the application.
    virtual void order_front_regardless(NativeWindowRef window) = 0;

    // The window's frame in the screen space of `Screens`.
    virtual ScreenRect frame(NativeWindowRef window) = 0;
    // Moves the window so that its top-left corner lies at `point`.
    virtual void set_frame_top_left_point(NativeWindowRef window, ScreenPoint point) = 0;
};

} // namespace brindle
