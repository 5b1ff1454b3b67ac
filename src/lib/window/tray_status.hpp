#pragma once
// The status-bar icon's image, title and tooltip, refreshed from what the snapshot reports.

#include "lib/base/app.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace brindle {

// What the icon shows, as the snapshot reports it.
struct TrayState {
    bool accessibility_trusted = false;
    bool enhanced_cycle_enabled = false; // the keyboard watcher is ready and Input Monitoring is granted
    bool update_available = false;
    std::size_t saved_clips = 0;
};

inline constexpr std::string_view TRAY_ICON_ID = "varrow-main";

// The three embedded 32 x 32 RGBA PNG status-bar images.
std::span<const unsigned char> normal_tray_icon();
std::span<const unsigned char> update_tray_icon();
std::span<const unsigned char> attention_tray_icon();

// Sets image, then title, then tooltip. Any thread; failures are dropped. Off the main thread it waits
// for the main thread, so it must not be called with the state lock held there.
void update_tray_status(const AppHandle& app, const TrayState& state);

} // namespace brindle
