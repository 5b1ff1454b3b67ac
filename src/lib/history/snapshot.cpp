#include "lib/history/snapshot.hpp"

#include "lib/base/event_pieces.hpp"
#include "lib/base/permissions.hpp"
#include "lib/history/clip_json.hpp"

#include <mutex>

namespace brindle {

Snapshot build_snapshot(const AppHandle& app, const StateRecord& record) {
    Snapshot snapshot;
    snapshot.history.reserve(record.history.size());
    for (const StoredClip& clip : record.history) {
        snapshot.history.push_back(clip.entry.clone());
    }
    snapshot.current_index = record.current_index;
    snapshot.session_active = record.session_active;
    snapshot.shortcut_labels = {SHORTCUT_LABEL};
    snapshot.last_status = record.last_status;
    snapshot.last_error = record.last_error;
    snapshot.accessibility_trusted = app.platform().accessibility->is_process_trusted();
    snapshot.watched = record.watched;

    ProcessValues& values = app.values();
    snapshot.input_monitoring_trusted = values.INPUT_MONITORING_TRUSTED.load(std::memory_order_relaxed);
    snapshot.keyboard_watcher_ready = values.KEYBOARD_WATCHER_READY.load(std::memory_order_relaxed);
    {
        MutexLock guard(values.keyboard_watcher_error_lock);
        snapshot.keyboard_watcher_error = values.KEYBOARD_WATCHER_ERROR;
    }
    snapshot.enhanced_cycle_enabled = snapshot.input_monitoring_trusted && snapshot.keyboard_watcher_ready;
    snapshot.update_available = record.update_available;
    snapshot.image_history_enabled = record.image_history_enabled;
    snapshot.confirm_paste_enabled = record.confirm_paste_enabled;
    return snapshot;
}

std::string serialize_snapshot(const Snapshot& snapshot) {
    std::string out;
    serialize_snapshot_into(out, snapshot);
    return out;
}

namespace {

void write_snapshot(JsonWriter& w, const Snapshot& snapshot) {
    const auto optional_index = [&w](const std::optional<std::uint64_t>& value) {
        if (value) {
            w.unsigned_integer(*value);
        } else {
            w.null();
        }
    };

    w.begin_object();
    w.key("history");
    w.begin_array();
    for (const ClipEntry& entry : snapshot.history) {
        write_clip_entry(w, entry);
    }
    w.end_array();
    w.key("currentIndex");
    optional_index(snapshot.current_index);
    w.key("sessionActive");
    w.boolean(snapshot.session_active);
    w.key("shortcutLabels");
    w.begin_array();
    for (const std::string& label : snapshot.shortcut_labels) {
        w.string(label);
    }
    w.end_array();
    w.key("lastStatus");
    w.string(snapshot.last_status);
    w.key("lastError");
    w.optional_string(snapshot.last_error);
    w.key("accessibilityTrusted");
    w.boolean(snapshot.accessibility_trusted);
    w.key("replaceWindowMs");
    w.unsigned_integer(snapshot.replace_window_ms);
    w.key("historyLimit");
    w.unsigned_integer(snapshot.history_limit);
    w.key("watched");
    w.boolean(snapshot.watched);
    w.key("inputMonitoringTrusted");
    w.boolean(snapshot.input_monitoring_trusted);
    w.key("keyboardWatcherReady");
    w.boolean(snapshot.keyboard_watcher_ready);
    w.key("keyboardWatcherError");
    w.optional_string(snapshot.keyboard_watcher_error);
    w.key("enhancedCycleEnabled");
    w.boolean(snapshot.enhanced_cycle_enabled);
    w.key("updateAvailable");
    w.boolean(snapshot.update_available);
    w.key("imageHistoryEnabled");
    w.boolean(snapshot.image_history_enabled);
    w.key("confirmPasteEnabled");
    w.boolean(snapshot.confirm_paste_enabled);
    w.end_object();
}

enum class LongTexts : std::uint8_t { Written, Cut };

// What the snapshot's JSON will take, so it is written without regrowing; a cutting writer does not
// write the long texts.
std::size_t estimated_size(const Snapshot& snapshot, LongTexts long_texts) {
    const auto size_of = [long_texts](const std::optional<SharedText>& text) -> std::size_t {
        if (!text || !*text || (long_texts == LongTexts::Cut && (*text)->size() >= MIN_CUT_BYTES)) {
            return 0;
        }
        return (*text)->size() + (*text)->size() / 8;
    };
    std::size_t estimate = 1024;
    for (const ClipEntry& entry : snapshot.history) {
        estimate += 256 + entry.preview.size() + size_of(entry.text) + size_of(entry.image_preview_data_url);
    }
    return estimate;
}

} // namespace

void serialize_snapshot_into(std::string& out, const Snapshot& snapshot) {
    out.clear();
    out.reserve(estimated_size(snapshot, LongTexts::Written));
    JsonWriter w(out);
    write_snapshot(w, snapshot);
}

void serialize_snapshot_into(std::string& out, std::vector<JsonCut>& cuts, const Snapshot& snapshot) {
    out.clear();
    cuts.clear();
    out.reserve(estimated_size(snapshot, LongTexts::Cut));
    JsonWriter w(out, cuts);
    write_snapshot(w, snapshot);
}

namespace {

// The output buffer of the last emit, handed to the next one. With image history on, a snapshot is tens
// of megabytes, and every emit would otherwise allocate and first touch that much fresh memory, which
// costs several times the writing itself. One buffer is kept, however many threads emit; a thread that
// finds it taken writes into a new one. A buffer far larger than what it last held is dropped, so the
// memory kept follows the history down again once it shrinks.
class EmitBufferCache {
  public:
    std::string take() {
        std::lock_guard guard(lock_);
        return std::move(buffer_);
    }

    void give_back(std::string buffer) {
        constexpr std::size_t keep_any_below = 1 << 20;
        if (buffer.capacity() > keep_any_below && buffer.capacity() > 4 * buffer.size()) {
            return;
        }
        buffer.clear();
        std::lock_guard guard(lock_);
        if (buffer.capacity() > buffer_.capacity()) {
            buffer_ = std::move(buffer);
        }
    }

  private:
    std::mutex lock_;
    std::string buffer_;
};

EmitBufferCache& emit_buffers() {
    static EmitBufferCache cache;
    return cache;
}

} // namespace

TrayState tray_state(const Snapshot& snapshot) {
    return TrayState{
        .accessibility_trusted = snapshot.accessibility_trusted,
        .enhanced_cycle_enabled = snapshot.enhanced_cycle_enabled,
        .update_available = snapshot.update_available,
        .saved_clips = snapshot.history.size(),
    };
}

void emit_snapshot(const AppHandle& app, const Snapshot& snapshot) {
    update_tray_status(app, tray_state(snapshot));
    std::string json = emit_buffers().take();
    std::vector<JsonCut> cuts;
    serialize_snapshot_into(json, cuts, snapshot);
    // Delivery failures are dropped on purpose: the next snapshot carries the whole state again.
    (void)emit_in_pieces(app.shell(), SNAPSHOT_EVENT, json, cuts);
    emit_buffers().give_back(std::move(json));
}

void publish_snapshot(const AppHandle& app) {
    Snapshot snapshot =
        app.lookup_app_state().with_locked([&](StateRecord& record) { return build_snapshot(app, record); });
    emit_snapshot(app, snapshot);
}

Snapshot get_snapshot(const AppHandle& app) {
    return app.lookup_app_state().with_locked([&](StateRecord& state) {
        clear_stale_accessibility_error(app, state);
        Snapshot snapshot = build_snapshot(app, state);
        // On the main thread the icon refresh runs at once and waits for no one, so it may happen under
        // the lock; the page asked for the state and gets no event.
        update_tray_status(app, tray_state(snapshot));
        return snapshot;
    });
}

} // namespace brindle
