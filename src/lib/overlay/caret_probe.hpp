#pragma once
// The caret probe: finds the rectangle the cycle overlay is placed next to, through the accessibility
// tree of the focused application. In this order it prefers the caret of a focused element, the frame of
// a focused text field, the caret of a focused element found below or above the focused element, and
// finally the same search inside the focused, the main and the first six windows of the application.
//
// Accessibility reads are answered by the other application, so the probe runs on a short-lived thread
// of its own and the caller waits for it at most 250 ms on the monotonic clock. A late answer is dropped,
// and until that probe ends every new probe gives nothing at once (PROBE_RUNNING), so at most one probe
// thread exists. Every probe records diagnostic lines, appended to the optional log at its end.

#include "lib/base/app.hpp"
#include "lib/base/one_shot.hpp"
#include "lib/overlay/anchor_rect.hpp"
#include "lib/overlay/caret_search.hpp"
#include "lib/overlay/probe_text.hpp"

#include <optional>
#include <string_view>

namespace brindle {

inline constexpr std::uint64_t PROBE_WAIT_MS = 250;
// Entries of the application's window list that are tried (a null entry counts).
inline constexpr std::size_t WINDOW_LIST_LIMIT = 6;
// Ancestors searched above a focused element, each with a budget of its own.
inline constexpr int ANCESTOR_LIMIT = 3;

using AnchorSender = OneShotSender<std::optional<AnchorRect>>;

// Whether the search may climb to the parent, grandparent and great-grandparent of an element.
enum class AncestorLookup : std::uint8_t { Skip, Allow };

// The caller's side: starts a probe thread and waits for its answer at most 250 ms. Nothing at once when
// an earlier probe thread is still running. The caller holds no lock.
std::optional<AnchorRect> probe_anchor(const AppHandle& app);

// `probe_anchor` in two halves, for a caller that has other waiting to do meanwhile: the shortcut worker
// starts the probe before its pause, so the accessibility reads overlap the pause instead of delaying the
// paste. The 250 ms count from the start. Nothing is started while an earlier probe thread runs; a
// started probe that is never awaited ends on its own and its answer is dropped.
struct StartedProbe {
    OneShotReceiver<std::optional<AnchorRect>> receiver;
    std::uint64_t deadline_ms = 0;
};
std::optional<StartedProbe> start_probe(const AppHandle& app);
std::optional<AnchorRect> await_probe(const AppHandle& app, StartedProbe& probe);

// The probe thread's body: searches, appends the log, sends exactly one answer, clears PROBE_RUNNING.
void probe_caret_position(const AppHandle& app, const AnchorSender& sender);

// The search itself and the lines it recorded, without the thread, the log or the deadline.
struct CaretSearch {
    std::optional<AnchorRect> result;
    ProbeLines lines;
};
CaretSearch search_caret(const AppHandle& app);

// Tries one element: its lines, its direct caret, its text-field frame, its focused descendants and,
// when allowed, its ancestors. The element is borrowed.
std::optional<AnchorRect> resolve_element_anchor(AxElement& element, std::string_view source,
                                                 ProbeLines& lines, AncestorLookup ancestors);

// Reads the application's window `attribute` ("AXFocusedWindow" or "AXMainWindow") and tries it.
std::optional<AnchorRect> resolve_window_anchor(AxElement& app_element, std::string_view attribute,
                                                std::string_view source, ProbeLines& lines);

} // namespace brindle
