#pragma once
// The native view behind a shell window, as the shell hands it out and the platform's native window
// behaviour understands it. Shared by both layers, so neither includes the other for it.

#include <cstdint>

namespace brindle {

// On macOS an AppKit view; the GTK shell hands out the X11 window of its GtkWindow (Kind::X11Window, the
// window id as the handle), which the X11 platform layer understands.
struct NativeView {
    enum class Kind : std::uint8_t { AppKitView, X11Window, Other };
    Kind kind = Kind::Other;
    std::uintptr_t handle = 0;
    friend bool operator==(const NativeView&, const NativeView&) = default;
};

} // namespace brindle
