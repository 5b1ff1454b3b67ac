#include "lib/overlay/overlay.hpp"

#include "lib/base/event_pieces.hpp"
#include "lib/base/fatal_error.hpp"
#include "lib/overlay/overlay_hide.hpp"
#include "lib/overlay/overlay_placement.hpp"
#include "lib/window/panel_behavior.hpp"

#include <cstdio>

namespace brindle {

void show_cycle_overlay(const AppHandle& app, CycleOverlayPayload payload, std::optional<AnchorRect> anchor,
                        Reposition reposition) {
    OverlayShowRequest request{
        .anchor = anchor,
        .app = clone_app_handle(app),
        .payload = std::move(payload),
        .reposition = reposition,
    };
    const auto posted = app.shell().run_on_main_thread(
        [request = std::move(request)]() mutable { present_cycle_overlay(std::move(request)); });
    if (!posted) {
        std::fprintf(stderr, "Brindle overlay display failed: %s\n", posted.error().c_str());
    }
}

void present_cycle_overlay(OverlayShowRequest request) {
    const AppHandle& app = request.app;
    Shell& shell = app.shell();
    ProcessValues& values = app.values();
    // A show waits in the main thread's queue, and the step that posts it may have waited for the caret
    // probe before. Once a hide or a newer showing has moved the generation on, or the session is over,
    // the show belongs to nothing: were it to appear, its watcher would already be stale and nothing
    // would take the overlay down again.
    if (values.OVERLAY_GENERATION.load(relaxed) != request.payload.sequence ||
        !values.SESSION_ACTIVE.load(relaxed)) {
        return;
    }
    const auto window = shell.find_webview_window(OVERLAY_WINDOW_LABEL);
    if (!window) {
        return;
    }
    const double height = overlay_height(request.payload.items.size());

    // Each setting's failure is dropped: the user could not act on it, and the rest still helps.
    (void)shell.set_window_size(*window, LogicalSize{OVERLAY_WIDTH, height});
    (void)shell.set_window_ignore_cursor_events(*window, false);
    (void)shell.set_window_focusable(*window, false);
    (void)shell.set_window_always_on_top(*window, true);
    (void)shell.set_window_visible_on_all_workspaces(*window, true);

    if (request.reposition == Reposition::Place) {
        std::optional<PhysicalPosition> position;
        {
            // Held from the cache check through the monitor queries to the store, never with the state lock.
            MutexLock guard(values.overlay_position_lock);
            if (values.OVERLAY_POSITION) {
                position = values.OVERLAY_POSITION;
            } else {
                position = place_overlay(shell, *window, request.anchor, height);
                if (position) {
                    values.OVERLAY_POSITION = position;
                }
            }
        }
        if (position) {
            (void)shell.set_window_position(*window, *position);
        }
    }

    std::vector<JsonCut> cuts;
    const std::string json = serialize_overlay_payload(request.payload, cuts);
    (void)emit_in_pieces(shell, CYCLE_OVERLAY_EVENT, json, cuts);
    const std::uint64_t sequence = request.payload.sequence;
    request.payload = {};

    apply_panel_behavior(app, *window);
    (void)shell.show_window(*window);
    values.OVERLAY_VISIBLE.store(true, std::memory_order_relaxed);
    // Showing may reset parts of the panel behaviour, so it is applied again.
    apply_panel_behavior(app, *window);

    if (const auto ns_window = native_window_of(app, *window)) {
        app.platform().native_window->order_front_regardless(*ns_window);
    }

    if (!app.spawn_detached(
            [watcher_app = clone_app_handle(app), sequence] { auto_hide_overlay(watcher_app, sequence); })) {
        fatal_internal_error("failed to spawn thread");
    }
}

} // namespace brindle
