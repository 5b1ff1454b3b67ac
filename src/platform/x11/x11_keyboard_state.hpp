#pragma once
// The modifiers held right now, from the server's key state (XQueryKeymap) and its modifier map, in the
// core's flag bits.

#include "platform/bundle_info.hpp"
#include "platform/keyboard_state.hpp"
#include "platform/x11/x11_display.hpp"

#include "platform/thread_annotations.hpp"
#include <memory>

#include <mutex>

namespace brindle::x11 {

class X11KeyboardState final : public KeyboardState {
  public:
    // Null connection: no X server; the state cannot be read.
    explicit X11KeyboardState(std::unique_ptr<XConnection> connection) : connection_(std::move(connection)) {}
    std::optional<std::uint64_t> held_modifier_flags() override;

  private:
    Mutex lock_;
    // One request at a time on the connection.
    const std::unique_ptr<XConnection> connection_ PT_GUARDED_BY(lock_);
};

// Linux has no application bundles: no bundle identifier can be read, and the diagnostics show their
// fallback text.
class NoBundleInfo final : public BundleInfo {
  public:
    std::optional<std::string> bundle_identifier(std::string_view) override { return std::nullopt; }
};

} // namespace brindle::x11
