// The X11 platform layer against baselines measured in the same run on the same desktop:
// - a clipboard read of a short text owned by xclip, through a fresh worker thread as the core reads it,
//   against one bare X round trip;
// - Brindle's paste keystroke (the held Shift and Super lifted and put back, the event tap's fence)
//   until the target window has the V press, against one bare XTest press until it arrives;
// - the caret probe's reads on a GTK text view, against one AT-SPI call.

#include "desktop_support.hpp"
#include "platform/ax_names.hpp"
#include "platform/x11/x11_platform.hpp"
#include "ratios.hpp"
#include "x11_clients.hpp"

#include <benchmark/benchmark.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <future>

namespace brindle::bench {
namespace {

using x11::testing::Child;

// Builds the platform once, on first use, and keeps it for the whole run, so every benchmark in
// this file shares one connection and one set of services.
x11::X11Platform& platform() {
    static std::unique_ptr<x11::X11Platform> instance = [] {
        auto made = x11::make_x11_platform();
        return made ? std::move(*made) : nullptr;
    }();
    return *instance;
}

// --- clipboard ----------------------------------------------------------------------------------------

void BM_x11_clipboard_read_through_worker(benchmark::State& state) {
    // With -quiet xclip stays in the foreground and keeps serving the clipboard; the text it owns
    // is whatever it read on standard input before that input was closed.
    auto owner = Child::start({"xclip", "-selection", "clipboard", "-quiet", "-i"}, Child::Errors::Hidden);
    owner->write_input("a short clip of text");
    owner->close_input();
    Pasteboard& pasteboard = *platform().platform().pasteboard;
    // xclip takes the clipboard some time after its input closes, so timing starts only once a
    // read succeeds; otherwise the first iterations would fail.
    if (!x11::testing::eventually(
            [&] { return pasteboard.string_for_type(PasteboardType::String).has_value(); })) {
        state.SkipWithError("xclip never owned the clipboard");
        return;
    }
    for (auto _ : state) {
        // As the core reads: a new thread per read, waited for with the 250 ms deadline.
        std::promise<std::optional<std::string>> result;
        auto future = result.get_future();
        std::thread([&] { result.set_value(pasteboard.string_for_type(PasteboardType::String)); }).detach();
        // A timeout and an empty read are both errors; an error makes the whole run exit with
        // status 1.
        if (future.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready || !future.get()) {
            state.SkipWithError("a read failed");
            break;
        }
    }
}
// Real time, because the work runs on another thread and in the X server, where the CPU time of
// the benchmark thread would not see it.
BENCHMARK(BM_x11_clipboard_read_through_worker)->Unit(benchmark::kMicrosecond)->UseRealTime();

// XGetSelectionOwner waits for the server's reply, so each call costs exactly one round trip with
// no clipboard transfer.
void BM_x11_bare_round_trip(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    for (auto _ : state) {
        benchmark::DoNotOptimize(XGetSelectionOwner(display, clipboard));
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_x11_bare_round_trip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- keystrokes ---------------------------------------------------------------------------------------

void BM_x11_paste_keystroke_arrival(benchmark::State& state) {
    x11::testing::KeyTarget target;
    x11::testing::TapRunner tap(platform());
    if (!target.focused() || !tap.running()) {
        state.SkipWithError("no target window or no event tap");
        return;
    }
    x11::testing::run({"xdotool", "keydown", "shift", "super"});
    SyntheticKeyboard& keyboard = *platform().platform().synthetic_keyboard;
    for (auto _ : state) {
        // The count is read before posting, and the wait is for it to grow, so a press left over
        // from an earlier iteration cannot end this one.
        const std::size_t before = target.presses(XK_v);
        auto down = keyboard.create_keyboard_event(KEY_V, KeyDirection::Down);
        auto up = keyboard.create_keyboard_event(KEY_V, KeyDirection::Up);
        // Both events carry the command flag, as the core's paste keystroke does, so they go
        // through the same modifier handling.
        down->set_flags(FLAG_COMMAND);
        up->set_flags(FLAG_COMMAND);
        keyboard.post_event(*down);
        keyboard.post_event(*up);
        if (!target.wait_for_more_presses(XK_v, before, std::chrono::seconds(2))) {
            state.SkipWithError("the keystroke did not arrive");
            break;
        }
    }
    x11::testing::run({"xdotool", "keyup", "super", "shift"});
}
BENCHMARK(BM_x11_paste_keystroke_arrival)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same target and the same wait as the paste benchmark, but with no held modifiers, no event
// tap and no flags: only the cost of delivering the key.
void BM_x11_bare_xtest_event(benchmark::State& state) {
    x11::testing::KeyTarget target;
    Display* display = XOpenDisplay(nullptr);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    for (auto _ : state) {
        const std::size_t before = target.presses(XK_v);
        XTestFakeKeyEvent(display, v, True, CurrentTime);
        XTestFakeKeyEvent(display, v, False, CurrentTime);
        // XTestFakeKeyEvent only queues requests in Xlib's buffer; without the flush the events
        // could stay there and the wait would time out.
        XFlush(display);
        if (!target.wait_for_more_presses(XK_v, before, std::chrono::seconds(2))) {
            state.SkipWithError("the key did not arrive");
            break;
        }
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_x11_bare_xtest_event)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --- caret probe --------------------------------------------------------------------------------------

AxElementRef element_of(const AxAttributeResult& result) {
    // Returns null for a failed read, a missing value or a value that is not an element, so
    // callers only have to test for null.
    if (result.error != AX_SUCCESS || !result.value || result.value->kind() != AxValue::Kind::Element) {
        return nullptr;
    }
    struct Holder {
        AxValueRef value;
    };
    // The result shares ownership of the holder, so the value that yields the element pointer
    // stays alive as long as the returned reference does.
    auto holder = std::make_shared<Holder>(Holder{result.value});
    return AxElementRef(holder, holder->value->element_value());
}

// The reads one caret probe makes when the system-wide focused element has a caret: the focused
// application's description, the element's description lines, then the caret itself.
bool probe_like_the_core(AccessibilityTree& tree) {
    const AxElementRef system = tree.create_system_wide_element();
    const AxElementRef application = element_of(system->copy_attribute_value(AX_FOCUSED_APPLICATION));
    // The application's attributes are read only for what they cost; their results are discarded.
    if (application) {
        benchmark::DoNotOptimize(application->pid());
        for (const auto name :
             {AX_ROLE, AX_SUBROLE, AX_FOCUSED_UI_ELEMENT, AX_FOCUSED_WINDOW, AX_MAIN_WINDOW, AX_WINDOWS}) {
            benchmark::DoNotOptimize(application->copy_attribute_value(name));
        }
    }
    const AxElementRef focused = element_of(system->copy_attribute_value(AX_FOCUSED_UI_ELEMENT));
    if (!focused) {
        return false;
    }
    benchmark::DoNotOptimize(focused->pid());
    for (const auto name : {AX_ROLE, AX_SUBROLE, AX_IDENTIFIER, AX_SELECTED_TEXT_RANGE, AX_FRAME, AX_POSITION,
                            AX_SIZE, AX_CHILDREN, AX_VISIBLE_CHILDREN, AX_FOCUSED_UI_ELEMENT}) {
        benchmark::DoNotOptimize(focused->copy_attribute_value(name));
    }
    const auto selection = focused->copy_attribute_value(AX_SELECTED_TEXT_RANGE);
    if (!selection.value || !selection.value->range_value()) {
        return false;
    }
    benchmark::DoNotOptimize(
        focused->copy_parameterized_attribute_value(AX_BOUNDS_FOR_RANGE, *selection.value));
    // Asks for the bounds of the one character before the caret: with the caret at location 5 the
    // range is {4, 1}.
    const AxRange range = *selection.value->range_value();
    const auto before = AxValue::range({range.location - 1, 1});
    const auto bounds = focused->copy_parameterized_attribute_value(AX_BOUNDS_FOR_RANGE, *before);
    // Success only when those bounds come back as a rectangle, which is what the caret benchmarks
    // use as proof that a caret was found.
    return bounds.error == AX_SUCCESS && bounds.value && bounds.value->rect_value();
}

// Started once and shared by both caret benchmarks. The child must print "ready" as its first
// line; otherwise it is dropped and the optional stays empty, so both benchmarks skip with an
// error.
std::optional<Child>& gtk_target() {
    static std::optional<Child> child = [] {
        auto started = Child::start(
            {x11::testing::SYSTEM_PYTHON, std::string(BRINDLE_X11_TEST_DIR) + "/gtk_text_target.py"});
        if (started && started->read_line() != "ready") {
            started.reset();
        }
        return started;
    }();
    return child;
}

void BM_x11_caret_probe_on_gtk_text_view(benchmark::State& state) {
    AccessibilityTree& tree = *platform().platform().accessibility_tree;
    // Waits until a full probe succeeds before timing, because the text view's caret may not be
    // readable as soon as the window appears.
    if (!gtk_target() || !x11::testing::eventually([&] { return probe_like_the_core(tree); })) {
        state.SkipWithError("no caret in the GTK text view");
        return;
    }
    for (auto _ : state) {
        if (!probe_like_the_core(tree)) {
            state.SkipWithError("the probe found no caret");
            break;
        }
    }
}
BENCHMARK(BM_x11_caret_probe_on_gtk_text_view)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_x11_one_atspi_call(benchmark::State& state) {
    AccessibilityTree& tree = *platform().platform().accessibility_tree;
    if (!gtk_target() || !x11::testing::eventually([&] { return probe_like_the_core(tree); })) {
        state.SkipWithError("no caret in the GTK text view");
        return;
    }
    // The focused element is looked up once, outside the loop, so each iteration times only the
    // single attribute read.
    const AxElementRef system = tree.create_system_wide_element();
    const AxElementRef focused = element_of(system->copy_attribute_value(AX_FOCUSED_UI_ELEMENT));
    for (auto _ : state) {
        // The component's extents: one D-Bus call to the application.
        benchmark::DoNotOptimize(focused->copy_attribute_value(AX_FRAME));
    }
}
BENCHMARK(BM_x11_one_atspi_call)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A goal of 0 makes each of these ratios informative only: it is printed without a goal and can
// never fail the run.
const bool ratio_read = add_ratio({"X11 clipboard read through a worker / bare X round trip",
                                   "BM_x11_clipboard_read_through_worker", "BM_x11_bare_round_trip", 0});
const bool ratio_paste = add_ratio({"X11 paste keystroke until it arrives / bare XTest key",
                                    "BM_x11_paste_keystroke_arrival", "BM_x11_bare_xtest_event", 0});
const bool ratio_probe = add_ratio({"caret probe on a GTK text view / one AT-SPI call",
                                    "BM_x11_caret_probe_on_gtk_text_view", "BM_x11_one_atspi_call", 0});

} // namespace
} // namespace brindle::bench
