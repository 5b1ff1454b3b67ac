#pragma once
// The caret geometry the focused element last reported, read on the AT-SPI thread a moment after its
// caret moved or it took the focus.
//
// Applications answer accessibility calls on their main loop, and the caret probe runs just when the
// focused application reacts to the paste shortcut: the shortcut's key grab takes the keyboard focus
// from its window and gives it back, and restyling a window for that can keep its main loop busy for
// longer than a call may wait. The calls that run out of time then have this to fall back on: the
// element the focus events still name, its role, its selection with that selection's bounds, and its
// frame. A caret does not move while its application is too busy to answer, so these are still where
// it draws it.

#include "platform/ax_element.hpp"

#include <atspi/atspi.h>

#include <optional>
#include <string>
#include <string_view>

namespace brindle::x11 {

struct AtspiCore;

// How long the caret has to stay put before it is read again, so typing costs one read, not one per
// key.
inline constexpr guint CARET_SNAPSHOT_DELAY_MS = 60;
// How often, and how long after, a read that the application was too busy to answer is tried again
// (together longer than an application is refused after a call ran out of time).
inline constexpr int CARET_SNAPSHOT_RETRIES = 5;
inline constexpr guint CARET_SNAPSHOT_RETRY_MS = 250;

struct CaretSnapshot {
    AtspiAccessible* element = nullptr; // a reference of its own; null when there is no snapshot
    std::string role;
    std::optional<AxRange> selection;
    std::optional<AxRect> selection_bounds;
    std::optional<AxRect> frame;
};

// Reads the focused element again CARET_SNAPSHOT_DELAY_MS after the last request. AT-SPI thread only,
// as are all of these.
void schedule_caret_snapshot(AtspiCore& core);
// Drops the snapshot and any pending read (when the service stops).
void clear_caret_snapshot(AtspiCore& core);
// The snapshot's answer to an attribute read of `accessible`: only while it is the focused element and
// only for the attributes the snapshot holds.
std::optional<AxAttributeResult> snapshot_attribute(const AtspiCore& core, AtspiAccessible* accessible,
                                                    std::string_view name);
// The snapshot's bounds for exactly its selection's range.
std::optional<AxAttributeResult> snapshot_bounds(const AtspiCore& core, AtspiAccessible* accessible,
                                                 const AxValue& range);

} // namespace brindle::x11
