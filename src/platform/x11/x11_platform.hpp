#pragma once
// The X11 platform layer as one object: it owns every implementation and hands the core a `Platform`
// of pointers into itself, valid while the object lives.
//
// Without an X server the object is still made: the permissions read false, the pasteboard is empty and
// refuses writes, no keystroke or event tap can be made, and `display_error` says why. It never uses
// GTK or GDK; each facility that runs on a thread of its own opens its own X connection.
//
// Other applications' carets are read by Brindle's accessibility helper process (atspi_helper_client.hpp),
// which the platform starts and keeps running; the process itself holds no AT-SPI client, so GTK's own
// accessibility bridge has libatspi to itself. The POSIX parts (clock aside: environment, diagnostics file,
// threads, the xdg-open runner) come from brindle_platform_posix.

#include "platform/platform.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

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
    // Why the accessibility bus could not be used at the start; none when it could.
    const std::optional<std::string>& accessibility_error() const;
    // The accessibility helper's process id, 0 while none runs.
    pid_t atspi_helper_pid() const;

    // Ends every event tap loop: each `run_current_run_loop` returns. The process normally ends without
    // this; a test that runs a tap on a thread of its own stops it here and joins that thread before the
    // platform goes.
    void stop_event_taps();

  private:
    std::unique_ptr<X11Parts> parts_;
    Platform platform_;
};

inline constexpr const char* ATSPI_HELPER_NAME = "brindle-atspi";
// The accessibility helper executable installed beside the running one.
std::string atspi_helper_beside_executable();

// Builds the platform layer, with `atspi_helper_path` as the accessibility helper to run. The error is
// only for what no desktop can do without (a thread that cannot start); a missing X server or
// accessibility bus gives a platform that says so instead.
std::expected<std::unique_ptr<X11Platform>, std::string>
make_x11_platform(const std::string& atspi_helper_path = atspi_helper_beside_executable());

} // namespace brindle::x11
