/*
 * Searches the accessibility tree for the rectangle the cycle overlay is placed next to, recording
 * a diagnostic line for each read. `search_caret` starts from the system-wide element and tries
 * candidate elements through `resolve_element_anchor`: the system's focused element, then the
 * application's focused element, then its focused, main and listed windows. Each candidate is
 * tried in four steps: its direct caret, its text-field frame, a budgeted descendant search, and
 * optionally its ancestors. `start_probe` runs the search on a detached thread guarded by the
 * `PROBE_RUNNING` flag and hands back a one-shot receiver with a deadline. `await_probe` waits on
 * that receiver.
 */
#include "lib/overlay/caret_probe.hpp"

#include "lib/base/fatal_error.hpp"
#include "lib/overlay/probe_log.hpp"

#include <algorithm>
#include <cmath>

namespace brindle {

namespace {

// Only these roles let an element's own frame stand in for a caret; the role must match one of
// them exactly.
constexpr std::string_view TEXT_ROLES[] = {AX_ROLE_TEXT_AREA, AX_ROLE_TEXT_FIELD, AX_ROLE_SEARCH_FIELD,
                                           AX_ROLE_COMBO_BOX};

// Reports only whether a value came back, whatever the error code says.
std::string present(const AxAttributeResult& read) {
    return read.value ? "true" : "false";
}

// "<error> has_value=<present>".
std::string code_and_presence(const AxAttributeResult& read) {
    return std::to_string(read.error) + " has_value=" + present(read);
}

// The frame of a text field: its accepted "AXFrame", else its position with its size (or 1 x 18).
std::optional<AnchorRect> text_field_frame(AxElement& element) {
    // Gives nothing when the role is unreadable or not one of the text roles, so frames of other
    // controls are never used.
    const auto role = copy_ax_string(element, AX_ROLE);
    if (!role || std::find(std::begin(TEXT_ROLES), std::end(TEXT_ROLES), *role) == std::end(TEXT_ROLES)) {
        return std::nullopt;
    }
    // The frame is taken only when the read succeeded and `accept_ax_rect` accepts it; otherwise
    // the position and size are tried.
    const AxAttributeResult frame = copy_ax_attribute(element, AX_FRAME);
    if (frame.error == AX_SUCCESS && frame.value) {
        if (auto accepted = accept_ax_rect(*frame.value)) {
            return accepted;
        }
    }
    const AxAttributeResult position = copy_ax_attribute(element, AX_POSITION);
    // A position is required; without a finite point there is no rectangle at all.
    if (position.error != AX_SUCCESS || !position.value) {
        return std::nullopt;
    }
    const auto point = position.value->point_value();
    if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) {
        return std::nullopt;
    }
    // Defaults used when the size is unreadable or not finite.
    double width = 1;
    double height = 18;
    const AxAttributeResult size_read = copy_ax_attribute(element, AX_SIZE);
    if (size_read.error == AX_SUCCESS && size_read.value) {
        const auto size = size_read.value->size_value();
        if (size && std::isfinite(size->width) && std::isfinite(size->height)) {
            // `fabs` turns a negative reported size into a positive one.
            width = std::fabs(size->width);
            height = std::fabs(size->height);
        }
    }
    // Floors the size at 1 by 18. Example: position (100, 200) with size 0 x 12 gives {100, 200,
    // 1, 18}; size 300 x 24 stays 300 x 24.
    return AnchorRect{point->x, point->y, std::max(width, 1.0), std::max(height, 18.0)};
}

// The parent, grandparent and great-grandparent, each searched with a budget of its own.
std::optional<AnchorRect> ancestor_caret(AxElement& element) {
    std::vector<AxValueRef> climbed; // each ancestor read stays held until the climb ends
    AxElement* current = &element;
    // Levels 0, 1 and 2 are the parent, grandparent and great-grandparent.
    for (int level = 0; level < ANCESTOR_LIMIT; ++level) {
        AxAttributeResult parent = copy_ax_attribute(*current, AX_PARENT);
        // The climb stops at the first failed parent read, and no higher ancestor is tried.
        if (parent.error != AX_SUCCESS || !parent.value) {
            return std::nullopt;
        }
        climbed.push_back(std::move(parent.value));
        // `current` points into a value held in `climbed`, which is why every read stays alive
        // until the function returns.
        current = &element_of(*climbed.back());
        // A fresh budget for each ancestor, so a large subtree under the parent cannot use up the
        // grandparent's search.
        std::uint32_t budget = DESCENDANT_SEARCH_BUDGET;
        if (auto rect = find_descendant_caret(*current, 0, budget)) {
            return rect;
        }
    }
    return std::nullopt;
}

void describe_element(AxElement& element, std::string_view source, ProbeLines& lines) {
    // Every line starts with the source name, e.g. "system_focused.role=…".
    const std::string s(source);
    const AxPidResult pid = read_pid(element);
    // The pid line keeps its error code as well, so a failed pid read still shows up in the log.
    lines.push_back(s + ".pid=" + std::to_string(pid.pid) + " error=" + std::to_string(pid.error));
    lines.push_back(s + ".role=" + optional_text(copy_ax_string(element, AX_ROLE)) +
                    " subrole=" + optional_text(copy_ax_string(element, AX_SUBROLE)) +
                    " identifier=" + optional_text(copy_ax_string(element, AX_IDENTIFIER)));
    lines.push_back(s + ".selected_range=" + selected_range_text(element));
    lines.push_back(s + ".bounds_for_selected=" + selected_bounds_text(element));
    lines.push_back(s + ".frame=" + frame_text(element) + " position=" + position_text(element) +
                    " size=" + size_text(element));
    lines.push_back(s + ".children=" + describe_ax_array(element, AX_CHILDREN) +
                    " visible_children=" + describe_ax_array(element, AX_VISIBLE_CHILDREN) +
                    " focused_child=" + focused_child_text(element));
}

// The application's own description; these reads only produce lines.
void describe_focused_app(AxElement& app_element, ProbeLines& lines) {
    const AxPidResult pid = read_pid(app_element);
    lines.push_back("focused_app.pid=" + std::to_string(pid.pid) + " pid_error=" + std::to_string(pid.error));
    lines.push_back("focused_app.role=" + optional_text(copy_ax_string(app_element, AX_ROLE)) +
                    " subrole=" + optional_text(copy_ax_string(app_element, AX_SUBROLE)));
    lines.push_back("focused_app.focused_element_error=" +
                    code_and_presence(copy_ax_attribute(app_element, AX_FOCUSED_UI_ELEMENT)));
    lines.push_back(std::string("focused_app.focused_window=error=") +
                    code_and_presence(copy_ax_attribute(app_element, AX_FOCUSED_WINDOW)));
    lines.push_back(std::string("focused_app.main_window=error=") +
                    code_and_presence(copy_ax_attribute(app_element, AX_MAIN_WINDOW)));
    lines.push_back("focused_app.windows=" + describe_ax_array(app_element, AX_WINDOWS));
}

// Tries the first `WINDOW_LIST_LIMIT` entries of the application's window list in order, without
// ancestor climbs, and returns the first rectangle found.
std::optional<AnchorRect> window_list_anchor(AxElement& app_element, ProbeLines& lines) {
    const AxAttributeResult windows = copy_ax_attribute(app_element, AX_WINDOWS);
    const std::string error = std::to_string(windows.error);
    // A missing value and a value that is not an array are logged differently; both give nothing.
    if (!windows.value) {
        lines.push_back("app_windows.error=" + error + " value=nil");
        return std::nullopt;
    }
    const auto* entries = windows.value->array_entries();
    if (entries == nullptr) {
        lines.push_back("app_windows.error=" + error + " value=not_array");
        return std::nullopt;
    }
    const std::size_t n = entries->size();
    // Example: 9 windows give a scan limit of 6; if none of them yields a rectangle, "skipped=3"
    // is logged.
    const std::size_t k = std::min(n, WINDOW_LIST_LIMIT);
    lines.push_back("app_windows.error=" + error + " count=" + std::to_string(n) +
                    " scan_limit=" + std::to_string(k));
    for (std::size_t i = 0; i < k; ++i) {
        const AxValueRef& entry = (*entries)[i];
        // A null entry still uses up one of the scanned slots.
        if (!entry) {
            lines.push_back("app_windows." + std::to_string(i) + ".value=nil");
            continue;
        }
        const std::string source = "app_window_" + std::to_string(i);
        if (auto rect = resolve_element_anchor(element_of(*entry), source, lines, AncestorLookup::Skip)) {
            lines.push_back("source.app_windows.index=" + std::to_string(i));
            return rect;
        }
    }
    // Reached only when no scanned window yielded a rectangle, because a hit returns earlier.
    if (n > k) {
        lines.push_back("app_windows.skipped=" + std::to_string(n - k));
    }
    return std::nullopt;
}

} // namespace

// Each step records its line, even when it fails, and the first step that yields a rectangle ends
// the search.
std::optional<AnchorRect> resolve_element_anchor(AxElement& element, std::string_view source,
                                                 ProbeLines& lines, AncestorLookup ancestors) {
    const std::string s(source);
    describe_element(element, source, lines);

    auto rect = caret_rect(element);
    lines.push_back("source." + s + ".direct_caret=" + rect_or_none(rect));
    if (rect) {
        return rect;
    }

    rect = text_field_frame(element);
    lines.push_back("source." + s + ".text_rect=" + rect_or_none(rect));
    if (rect) {
        return rect;
    }

    // The budget is passed by reference and counted down by the search; what is left is logged.
    std::uint32_t budget = DESCENDANT_SEARCH_BUDGET;
    rect = find_descendant_caret(element, 0, budget);
    lines.push_back("source." + s + ".descendant=" + rect_or_none(rect) +
                    " budget_remaining=" + std::to_string(budget) +
                    " allow_ancestor_lookup=" + (ancestors == AncestorLookup::Allow ? "true" : "false"));
    if (rect) {
        return rect;
    }

    // With `Skip`, no parent is read at all.
    rect = ancestors == AncestorLookup::Allow ? ancestor_caret(element) : std::nullopt;
    lines.push_back("source." + s + ".ancestor_descendant=" + rect_or_none(rect));
    return rect;
}

std::optional<AnchorRect> resolve_window_anchor(AxElement& app_element, std::string_view attribute,
                                                std::string_view source, ProbeLines& lines) {
    // Its line is recorded whether or not the read succeeded.
    const AxAttributeResult window = copy_ax_attribute(app_element, attribute);
    lines.push_back(std::string(source) + ".error=" + std::to_string(window.error) +
                    " has_value=" + present(window));
    if (!window.value) {
        return std::nullopt;
    }
    return resolve_element_anchor(element_of(*window.value), source, lines, AncestorLookup::Skip);
}

// Every early return still hands back the lines recorded so far, and a result only when one step
// found a rectangle.
CaretSearch search_caret(const AppHandle& app) {
    CaretSearch search;
    ProbeLines& lines = search.lines;
    // Without Accessibility trust, the tree is not read at all and the search records just one
    // line.
    if (!app.platform().accessibility->is_process_trusted()) {
        lines.push_back("accessibility_trusted=false");
        return search;
    }
    AccessibilityTree* tree = app.platform().accessibility_tree;
    // Missing tree support and a failed element creation are both logged as "system_wide=null".
    AxElementRef system = tree != nullptr ? tree->create_system_wide_element() : nullptr;
    if (!system) {
        lines.push_back("system_wide=null");
        return search;
    }

    // The focused application is read once and kept, since the later fallbacks all start from it.
    const AxAttributeResult focused_app = copy_ax_attribute(*system, AX_FOCUSED_APPLICATION);
    lines.push_back("focused_app.error=" + std::to_string(focused_app.error) +
                    " has_value=" + present(focused_app));
    AxElement* app_element = focused_app.value ? &element_of(*focused_app.value) : nullptr;
    if (app_element != nullptr) {
        describe_focused_app(*app_element, lines);
    }

    AxAttributeResult focused = copy_ax_attribute(*system, AX_FOCUSED_UI_ELEMENT);
    lines.push_back("system.focused_element_error=" + code_and_presence(focused));
    // The system-wide element is released after its two reads. `focused_app` still holds the value
    // that `app_element` points into.
    system.reset();
    if (focused.value) {
        search.result = resolve_element_anchor(element_of(*focused.value), "system_focused", lines,
                                               AncestorLookup::Allow);
        // The focused element is released before the application-level fallbacks begin.
        focused.value.reset();
        if (search.result) {
            return search;
        }
    } else {
        lines.push_back("system.focused_element=missing");
    }

    // Without a focused application, no other source remains to try.
    if (app_element == nullptr) {
        lines.push_back("focused_app=missing");
        return search;
    }
    const AxAttributeResult app_focused = copy_ax_attribute(*app_element, AX_FOCUSED_UI_ELEMENT);
    lines.push_back("app_search.focused_element_error=" + code_and_presence(app_focused));
    if (app_focused.value) {
        search.result = resolve_element_anchor(element_of(*app_focused.value), "app_focused_element", lines,
                                               AncestorLookup::Allow);
        if (search.result) {
            return search;
        }
    }
    // The fallbacks run in order: focused window, then main window, then the window list.
    search.result = resolve_window_anchor(*app_element, AX_FOCUSED_WINDOW, "app_focused_window", lines);
    if (search.result) {
        return search;
    }
    search.result = resolve_window_anchor(*app_element, AX_MAIN_WINDOW, "app_main_window", lines);
    if (search.result) {
        return search;
    }
    search.result = window_list_anchor(*app_element, lines);
    return search;
}

void probe_caret_position(const AppHandle& app, const AnchorSender& sender) {
    CaretSearch search = search_caret(app);
    // The log comes before the answer, so a slow write counts against the caller's wait.
    Platform& platform = app.platform();
    if (platform.caret_probe_log != nullptr && position_log_switched_on(platform.environment)) {
        append_position_log(*platform.caret_probe_log, app.clock().current_time_ms(), search.result,
                            search.lines);
    }
    sender.send(search.result);
    // Cleared only after the answer is sent, so no new probe can start while this thread is still
    // searching. The release store pairs with the acq_rel exchange in `start_probe`.
    app.values().PROBE_RUNNING.store(false, std::memory_order_release);
}

std::optional<StartedProbe> start_probe(const AppHandle& app) {
    bool idle = false;
    // The exchange from false to true lets exactly one caller start a probe; any other caller gets
    // nothing while the flag is set.
    if (!app.values().PROBE_RUNNING.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
        return std::nullopt; // an earlier probe thread is still running
    }
    auto [sender, receiver] = make_one_shot<std::optional<AnchorRect>>();
    // The thread gets its own clone of the handle, because the thread can outlive the caller's
    // wait.
    const bool started = app.spawn_detached([probe_app = clone_app_handle(app), sender = std::move(sender)] {
        probe_caret_position(probe_app, sender);
    });
    if (!started) {
        fatal_internal_error("failed to spawn thread");
    }
    // The deadline counts from the start. Example: a monotonic time of 10000 ms gives a deadline
    // of 10250.
    return StartedProbe{std::move(receiver), app.clock().monotonic_ms() + PROBE_WAIT_MS};
}

std::optional<AnchorRect> await_probe(const AppHandle& app, StartedProbe& probe) {
    Received<std::optional<AnchorRect>> answer = probe.receiver.receive_until(app.clock(), probe.deadline_ms);
    // A timeout or a channel closed without a value gives nothing; the late answer is dropped with the
    // channel.
    if (answer.status != ReceiveStatus::Received) {
        return std::nullopt;
    }
    // A received answer can itself be empty when the search found no rectangle.
    return *answer.value;
}

std::optional<AnchorRect> probe_anchor(const AppHandle& app) {
    std::optional<StartedProbe> probe = start_probe(app);
    // When no probe could be started, nothing is awaited and the result is empty at once.
    return probe ? await_probe(app, *probe) : std::nullopt;
}

} // namespace brindle
