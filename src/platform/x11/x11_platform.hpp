#pragma once
// The X11 platform layer as one object: it owns every implementation and hands the core a `Platform`
// of pointers into itself, valid while the object lives.
//
// Without an X server the object is still made: the permissions read false, the pasteboard is empty and
// refuses writes, no keystroke or event tap can be made, and `display_error` says why. It never uses
// GTK or GDK; each facility that runs on a thread of its own opens its own X connection.
//
// Make it once per process, before the window shell's event loop runs: the accessibility bus connection
// is the process's own (libatspi keeps one), and it moves off the default GLib main context, which the
// shell runs, while it is set up. The POSIX parts (clock aside: environment, diagnostics file, threads,
// the xdg-open runner) come from brindle_platform_posix.

#include "platform/platform.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace brindle::x11 {

struct X11Parts;

class X11Platform {
  public:
    explicit X11Platform(std::unique_ptr<X11Parts> parts);
    ~X11Platform();
    X11Platform(const X11Platform&) = delete;
    X11Platform& operator=(const X11Platform&) = delete;

    // The pointers the core uses; they stay valid for the life of this object.
    Platform& platform() { return platform_; }
    // Why the X server cannot be used; none when it can.
    const std::optional<std::string>& display_error() const;
    // Why the accessibility bus cannot be used; none when it can.
    const std::optional<std::string>& accessibility_error() const;

    // Ends every event tap loop: each `run_current_run_loop` returns. The process normally ends without
    // this; a test that runs a tap on a thread of its own stops it here and joins that thread before the
    // platform goes.
    void stop_event_taps();

  private:
    std::unique_ptr<X11Parts> parts_;
    Platform platform_;
};

// Builds the platform layer. The error is only for what no desktop can do without (a thread that cannot
// start); a missing X server or accessibility bus gives a platform that says so instead.
std::expected<std::unique_ptr<X11Platform>, std::string> make_x11_platform();

} // namespace brindle::x11
