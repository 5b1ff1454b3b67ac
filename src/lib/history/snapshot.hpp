#pragma once
// The Snapshot: the one report of the system's state that leaves the native side, as the payload of the
// "brindle://snapshot" event, as the answer of most commands (`get_snapshot` among them) and as what the
// status-bar icon shows. It is built under the state lock and
// is a self-contained value afterwards: the large texts it carries are shared immutable buffers of the
// history, so building it costs work per entry, not per byte, and it stays valid whatever happens to the
// history later.

#include "lib/base/app.hpp"
#include "lib/base/clip.hpp"
#include "lib/text/json_writer.hpp"
#include "lib/window/tray_status.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brindle {

inline constexpr const char* SNAPSHOT_EVENT = "brindle://snapshot";
inline constexpr const char* SHORTCUT_LABEL = "Shift+Cmd+V";
inline constexpr std::uint64_t REPLACE_WINDOW_MS = 4500;

struct Snapshot {
    std::vector<ClipEntry> history;
    std::optional<std::uint64_t> current_index;
    bool session_active = false;
    std::vector<std::string> shortcut_labels;
    std::string last_status;
    std::optional<std::string> last_error;
    bool accessibility_trusted = false;
    std::uint64_t replace_window_ms = REPLACE_WINDOW_MS;
    std::uint64_t history_limit = HISTORY_LIMIT;
    bool watched = false;
    bool input_monitoring_trusted = false;
    bool keyboard_watcher_ready = false;
    std::optional<std::string> keyboard_watcher_error;
    bool enhanced_cycle_enabled = false;
    bool update_available = false;
    bool image_history_enabled = false;
    bool confirm_paste_enabled = false;
};

// Builds a snapshot from the record whose lock the caller holds. Asks the platform whether the process
// is trusted for Accessibility and takes the keyboard-watcher message lock (after the state lock).
Snapshot build_snapshot(const AppHandle& app, const StateRecord& record);

// The compact JSON form: 17 members in fixed order, absent values as null.
std::string serialize_snapshot(const Snapshot& snapshot);

// The same JSON written into `out`, replacing what it held but keeping its allocation, so a caller that
// serialises again and again writes into memory that is already there.
void serialize_snapshot_into(std::string& out, const Snapshot& snapshot);

// The same JSON with its long shared texts (image data URLs, long clean texts) left out of `out` and
// listed in `cuts` in their order, for a shell that takes the payload in pieces.
void serialize_snapshot_into(std::string& out, std::vector<JsonCut>& cuts, const Snapshot& snapshot);

// Refreshes the status-bar icon, then sends "brindle://snapshot" to every page. Never call it with the
// state lock held: the tray refresh waits for the main thread. Delivery failures are dropped. The JSON is
// written into a buffer kept from the previous emit, sized to the largest recent snapshot.
void emit_snapshot(const AppHandle& app, const Snapshot& snapshot);

// Lock, build, release, emit: for callers that changed nothing under the lock themselves.
void publish_snapshot(const AppHandle& app);

// What the status-bar icon shows of the snapshot.
TrayState tray_state(const Snapshot& snapshot);

// The page's command `get_snapshot`: the current snapshot, after a stale Accessibility error was cleared.
// Refreshes the status-bar icon from it while holding the state lock, which is safe only on the main
// thread, where the refresh runs at once; sends no snapshot event.
Snapshot get_snapshot(const AppHandle& app);

} // namespace brindle
