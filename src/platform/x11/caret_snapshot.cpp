/*
 * Keeps one cached reading of the focused element's role, frame, selection and selection bounds,
 * taken on a GLib timeout attached to the core's context, and answers attribute reads from it.
 * schedule_caret_snapshot resets the retry budget and restarts a delay timer. When the timer
 * fires, snapshot_due clears the timer handle and take_snapshot reads the element, arming a
 * shorter timer while retries remain if a read could not complete. The snapshot holds its own
 * reference to the element, which replace releases. snapshot_attribute and snapshot_bounds answer
 * only while that element is still core.focused.
 */
#include "platform/x11/caret_snapshot.hpp"

#include "platform/ax_names.hpp"
#include "platform/x11/atspi_reads.hpp"
#include "platform/x11/atspi_service.hpp"
#include "platform/x11/x11_display.hpp"

namespace brindle::x11 {

namespace {

// Gives a rectangle only from a read that succeeded and carried a value; an error or a missing
// value gives nullopt.
std::optional<AxRect> rect_of(const AxAttributeResult& read) {
    return read.error == AX_SUCCESS && read.value ? read.value->rect_value() : std::nullopt;
}

// Destroying the source detaches it from its context so its callback cannot run. The unref drops
// the reference g_timeout_source_new gave, and the null marks that no read is pending.
void cancel_timer(AtspiCore& core) {
    if (core.snapshot_timer != nullptr) {
        g_source_destroy(core.snapshot_timer);
        g_source_unref(core.snapshot_timer);
        core.snapshot_timer = nullptr;
    }
}

// Declared ahead because retry_later and start_timer reach each other through snapshot_due.
void start_timer(AtspiCore& core, guint delay_ms);

// Asks again a little later, a few times, when the application was too busy to answer.
void retry_later(AtspiCore& core) {
    // Only schedule_caret_snapshot refills the budget, so once it reaches zero a failed read stops
    // rescheduling. With 5 retries at 250 ms, that is at most five more reads, 250 ms apart.
    if (core.snapshot_retries > 0) {
        --core.snapshot_retries;
        start_timer(core, CARET_SNAPSHOT_RETRY_MS);
    }
}

// Releases the old snapshot's reference before overwriting it. The incoming element must already
// carry its own reference, or be null.
void replace(AtspiCore& core, CaretSnapshot snapshot) {
    if (core.snapshot.element != nullptr) {
        g_object_unref(core.snapshot.element);
    }
    core.snapshot = std::move(snapshot);
}

// Reads the focused element's geometry. A read that fails keeps the last snapshot of the same element:
// the application was busy, and that snapshot is still the best answer there is.
void take_snapshot(AtspiCore& core) {
    AtspiAccessible* element = core.focused;
    if (element == nullptr) {
        return;
    }
    // The element is not queried at all here; the snapshot stays as it was and the read is tried
    // again later.
    if (is_unresponsive(core, element)) {
        retry_later(core);
        return;
    }
    // The start time goes to note_slow_call together with the element after all the reads are
    // done.
    const std::uint64_t started = monotonic_ms();
    CaretSnapshot snapshot;
    snapshot.role = role_name(element);
    const AxAttributeResult selection = selected_range(element);
    std::int32_t frame_error = AX_SUCCESS;
    const auto frame = extents(element, frame_error);
    if (frame) {
        snapshot.frame = AxRect{static_cast<double>(frame->x), static_cast<double>(frame->y),
                                static_cast<double>(frame->width), static_cast<double>(frame->height)};
    }
    // Only AX_ERROR_CANNOT_COMPLETE counts as incomplete. Other errors just leave that field
    // empty, and the snapshot is still taken.
    bool complete = frame_error != AX_ERROR_CANNOT_COMPLETE && selection.error != AX_ERROR_CANNOT_COMPLETE;
    if (selection.error == AX_SUCCESS && selection.value) {
        snapshot.selection = selection.value->range_value();
        // Bounds are asked only for a selection that was read, using the exact value returned, so
        // snapshot_bounds can later match that range.
        const AxAttributeResult bounds = bounds_for_range(element, *selection.value);
        complete = complete && bounds.error != AX_ERROR_CANNOT_COMPLETE;
        snapshot.selection_bounds = rect_of(bounds);
    }
    note_slow_call(core, element, started);
    if (!complete) {
        // Meanwhile an earlier snapshot of the same element stays, and a first one keeps what could be
        // read.
        retry_later(core);
        if (core.snapshot.element == element) {
            return;
        }
    }
    // The snapshot takes its own reference, so the element stays valid after focus moves on until
    // replace unrefs it.
    snapshot.element = static_cast<AtspiAccessible*>(g_object_ref(element));
    replace(core, std::move(snapshot));
}

gboolean snapshot_due(gpointer data) {
    auto& core = *static_cast<AtspiCore*>(data);
    // The handle is released and nulled before reading. Otherwise a retry started inside
    // take_snapshot would have cancel_timer destroy and unref this firing source a second time.
    // Returning G_SOURCE_REMOVE detaches it.
    g_source_unref(core.snapshot_timer);
    core.snapshot_timer = nullptr;
    take_snapshot(core);
    return G_SOURCE_REMOVE;
}

void start_timer(AtspiCore& core, guint delay_ms) {
    cancel_timer(core);
    // Any pending read is cancelled first, so repeated calls push the read back rather than
    // stacking timers. For example, a caret moving every 20 ms is read once, 60 ms after it stops.
    core.snapshot_timer = g_timeout_source_new(delay_ms);
    // No destroy notify is given, so the core must outlive the source; clear_caret_snapshot
    // cancels it.
    g_source_set_callback(core.snapshot_timer, &snapshot_due, &core, nullptr);
    g_source_attach(core.snapshot_timer, core.context);
}

// The snapshot, when it is of `accessible` and that is still the focused element.
const CaretSnapshot* current(const AtspiCore& core, AtspiAccessible* accessible) {
    const CaretSnapshot& snapshot = core.snapshot;
    // All three checks are needed: once the element loses focus, its snapshot is no longer
    // answered, even when the same pointer is asked about.
    if (snapshot.element == nullptr || snapshot.element != accessible || core.focused != accessible) {
        return nullptr;
    }
    return &snapshot;
}

} // namespace

void schedule_caret_snapshot(AtspiCore& core) {
    // Each schedule restores the full retry budget.
    core.snapshot_retries = CARET_SNAPSHOT_RETRIES;
    start_timer(core, CARET_SNAPSHOT_DELAY_MS);
}

// Cancelling first keeps a pending read from filling in a new snapshot after the clear. Replacing
// with an empty snapshot drops the element reference.
void clear_caret_snapshot(AtspiCore& core) {
    cancel_timer(core);
    replace(core, {});
}

std::optional<AxAttributeResult> snapshot_attribute(const AtspiCore& core, AtspiAccessible* accessible,
                                                    std::string_view name) {
    const CaretSnapshot* snapshot = current(core, accessible);
    if (snapshot == nullptr) {
        return std::nullopt;
    }
    // With an empty role, the snapshot gives no answer for the role, and the function falls
    // through to nullopt.
    if (name == AX_ROLE && !snapshot->role.empty()) {
        return AxAttributeResult{AX_SUCCESS, AxValue::string(snapshot->role)};
    }
    // Always true here, because current already required the element to be core.focused.
    if (name == AX_FOCUSED) {
        return AxAttributeResult{AX_SUCCESS, AxValue::boolean(true)};
    }
    if (name == AX_SELECTED_TEXT_RANGE && snapshot->selection) {
        return AxAttributeResult{AX_SUCCESS, AxValue::range(*snapshot->selection)};
    }
    // Position and size both come from the one frame. For example, a frame of {10, 20, 300, 40}
    // gives position (10, 20) and size (300, 40).
    if (snapshot->frame) {
        const AxRect& frame = *snapshot->frame;
        if (name == AX_FRAME) {
            return AxAttributeResult{AX_SUCCESS, AxValue::rect(frame)};
        }
        if (name == AX_POSITION) {
            return AxAttributeResult{AX_SUCCESS, AxValue::point({frame.x, frame.y})};
        }
        if (name == AX_SIZE) {
            return AxAttributeResult{AX_SUCCESS, AxValue::size({frame.width, frame.height})};
        }
    }
    // Any other attribute, or one whose field was not read, gets no answer from the snapshot.
    return std::nullopt;
}

std::optional<AxAttributeResult> snapshot_bounds(const AtspiCore& core, AtspiAccessible* accessible,
                                                 const AxValue& range) {
    const CaretSnapshot* snapshot = current(core, accessible);
    // Bounds are answered only for the exact range the snapshot read; any other range, even an
    // overlapping one, gets nullopt.
    if (snapshot == nullptr || !snapshot->selection || !snapshot->selection_bounds ||
        range.range_value() != snapshot->selection) {
        return std::nullopt;
    }
    return AxAttributeResult{AX_SUCCESS, AxValue::rect(*snapshot->selection_bounds)};
}

} // namespace brindle::x11
