/*
 * Takes the overlay window down and ends the session that is still running. An explicit hide
 * advances OVERLAY_GENERATION and posts hide_overlay_window. The watcher started by each showing
 * instead posts hide_overlay_if_current, which hides only if no newer showing or hide came in
 * between.
 */
#include "lib/overlay/overlay_hide.hpp"

#include "lib/history/sessions.hpp"
#include "lib/history/snapshot.hpp"

#include <cstdio>

namespace brindle {

namespace {

// How often the watcher checks whether the session has ended.
constexpr std::uint64_t AUTO_HIDE_POLL_MS = 60;

void report_hide_failure(const std::string& error) {
    std::fprintf(stderr, "Brindle overlay hide failed: %s\n", error.c_str());
}

} // namespace

void hide_cycle_overlay(const AppHandle& app) {
    // From here on every running watcher and every posted conditional hide is stale.
    app.values().OVERLAY_GENERATION.fetch_add(1, std::memory_order_relaxed);
    // The increment comes first, so a conditional hide still in the queue compares against the new
    // value and does nothing.
    const auto posted =
        app.shell().run_on_main_thread([task_app = clone_app_handle(app)] { hide_overlay_window(task_app); });
    if (!posted) {
        report_hide_failure(posted.error());
    }
}

void hide_overlay_window(const AppHandle& app) {
    // The flag is cleared first so a running watcher returns at its next check.
    app.values().OVERLAY_VISIBLE.store(false, std::memory_order_relaxed);
    clear_overlay_position(app);
    Shell& shell = app.shell();
    if (const auto window = shell.find_webview_window(OVERLAY_WINDOW_LABEL)) {
        (void)shell.hide_window(*window);
    }
    // A session that started between the request and this hide is kept, not dropped.
    const auto snapshot =
        app.lookup_app_state().with_locked([&](StateRecord& state) -> std::optional<Snapshot> {
            if (!state.session_active) {
                return std::nullopt;
            }
            // The session is committed before the snapshot is built, so the snapshot shows the
            // ended session.
            commit_session(state, app.values(), app.clock().current_time_ms());
            return build_snapshot(app, state);
        });
    // The snapshot is emitted after with_locked returns, outside the state lock.
    if (snapshot) {
        emit_snapshot(app, *snapshot);
    }
}

void hide_overlay_if_current(const AppHandle& app, std::uint64_t sequence) {
    if (app.values().OVERLAY_GENERATION.load(std::memory_order_relaxed) == sequence) {
        hide_overlay_window(app);
    }
}

void clear_overlay_position(const AppHandle& app) {
    ProcessValues& values = app.values();
    MutexLock guard(values.overlay_position_lock);
    values.OVERLAY_POSITION.reset();
}

void auto_hide_overlay(AppHandle app, std::uint64_t sequence) {
    ProcessValues& values = app.values();
    const auto current = [&] {
        return values.OVERLAY_GENERATION.load(std::memory_order_relaxed) == sequence;
    };
    // A watcher started for a showing that has already been superseded does nothing.
    if (!current()) {
        return;
    }
    for (;;) {
        if (!values.OVERLAY_VISIBLE.load(std::memory_order_relaxed)) {
            return;
        }
        if (values.SESSION_ACTIVE.load(std::memory_order_relaxed)) {
            app.clock().pause_ms(AUTO_HIDE_POLL_MS);
            if (!current()) {
                return;
            }
            continue;
        }
        // The session has ended, and the main thread checks the generation again, because a newer
        // showing may arrive before the post runs.
        const auto posted = app.shell().run_on_main_thread(
            [task_app = clone_app_handle(app), sequence] { hide_overlay_if_current(task_app, sequence); });
        if (!posted) {
            report_hide_failure(posted.error());
        }
        return;
    }
}

} // namespace brindle
