#pragma once
// The status-bar icon's image, title and tooltip, refreshed from a snapshot.

#include "lib/app.hpp"

#include <span>
#include <string_view>

namespace brindle {

struct Snapshot;

inline constexpr std::string_view TRAY_ICON_ID = "varrow-main";

// The three embedded 32 x 32 RGBA PNG status-bar images.
std::span<const unsigned char> normal_tray_icon();
std::span<const unsigned char> update_tray_icon();
std::span<const unsigned char> attention_tray_icon();

// Sets image, then title, then tooltip from the snapshot. Any thread; failures are dropped. Off the
// main thread it waits for the main thread, so it must not be called with the state lock held there.
void update_tray_status(const AppHandle& app, const Snapshot& snapshot);

} // namespace brindle
