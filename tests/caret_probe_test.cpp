/*
 * Tests search_caret and probe_anchor. search_caret goes through the sources in turn and returns
 * the first accepted rectangle, logging a line for each read. The order is the system-focused
 * element (direct caret, text-field frame, descendants, then ancestors' descendants), the
 * application's focused element, its focused window, its main window, then six window-list
 * positions. probe_anchor runs the search on a detached thread and gives up after 250 ms on the
 * monotonic clock. With BRINDLE_AX_POSITION_LOG on, it appends the lines to the caret probe log.
 * PROBE_RUNNING keeps a second probe from starting while one still runs.
 */
#include "lib/overlay/caret_probe.hpp"
#include "support/eventually.hpp"
#include "support/test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <sstream>

namespace brindle {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testing::TestApp;

// A focused text field that reports both a caret (after "abc", the character at 2 ends at x = 412) and a
// frame; the application has one window.
constexpr const char* TEXT_FIELD = R"(
system:
  AXFocusedApplication = @app
  AXFocusedUIElement = @field
app: pid=42
  AXRole = "AXApplication"
  AXFocusedUIElement = @field
  AXFocusedWindow = @window
  AXWindows = [@window]
window:
  AXRole = "AXWindow"
field: pid=42
  AXRole = "AXTextField"
  AXIdentifier = "search"
  AXSelectedTextRange = range(3, 0)
  AXBoundsForRange(range(2, 1)) = rect(404, 310.5, 8, 16)
  AXFrame = rect(10, 300, 400, 24)
)";

// The character at index 2 spans x 404 to 412, and its height 16 is raised to 18 by the acceptance
// rule.
const AnchorRect TEXT_FIELD_CARET{412, 310.5, 1, 18};

// Application facts come first, then the system-focused element, then one source line naming where
// the result came from. bounds_for_selected shows there are no bounds for the empty selection
// itself, so the caret comes from the character-before fallback even though a usable frame was
// logged.
const std::vector<std::string> TEXT_FIELD_LINES = {
    "focused_app.error=0 has_value=true",
    "focused_app.pid=42 pid_error=0",
    R"(focused_app.role=Some("AXApplication") subrole=None)",
    "focused_app.focused_element_error=0 has_value=true",
    "focused_app.focused_window=error=0 has_value=true",
    "focused_app.main_window=error=-25205 has_value=false",
    "focused_app.windows=error=0 count=1",
    "system.focused_element_error=0 has_value=true",
    "system_focused.pid=42 error=0",
    R"(system_focused.role=Some("AXTextField") subrole=None identifier=Some("search"))",
    "system_focused.selected_range=error=0 location=3 length=0",
    "system_focused.bounds_for_selected=error=-25213 rect=none",
    "system_focused.frame=error=0 x=10.0 y=300.0 w=400.0 h=24.0 position=error=-25205 value=nil "
    "size=error=-25205 value=nil",
    "system_focused.children=error=-25205 value=nil visible_children=error=-25205 value=nil "
    "focused_child=error=-25205 value=nil",
    "source.system_focused.direct_caret=x=412.0 y=310.5 w=1.0 h=18.0",
};

// Matching by prefix, since most lines carry values after their key.
bool has_prefix(const ProbeLines& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

long count_prefix(const ProbeLines& lines, std::string_view prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
}

// The field also reports a usable frame, yet the search stops at the caret. Exactly the lines of
// TEXT_FIELD_LINES are produced, ending with the direct_caret source.
TEST(CaretProbe, CaretComesBeforeTheFrame) {
    TestApp t;
    t.ax_tree.load(TEXT_FIELD);
    const CaretSearch search = search_caret(t.app);
    EXPECT_EQ(search.result, TEXT_FIELD_CARET);
    EXPECT_EQ(search.lines, TEXT_FIELD_LINES);
}

// Without trust, the search writes one line and never asks for the system-wide element. A tree
// with no system element gives system_wide=null. A system element with nothing focused logs both
// failed reads and both missing markers, and returns nothing.
TEST(CaretProbe, EndsEarlyWithoutTrustOrTree) {
    TestApp t;
    t.ax_tree.load(TEXT_FIELD);
    t.accessibility.trusted = false;
    CaretSearch search = search_caret(t.app);
    EXPECT_EQ(search.result, std::nullopt);
    EXPECT_THAT(search.lines, ElementsAre("accessibility_trusted=false"));
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 0);

    t.accessibility.trusted = true;
    t.ax_tree.load("app:\n");
    search = search_caret(t.app);
    EXPECT_THAT(search.lines, ElementsAre("system_wide=null"));

    t.ax_tree.load("system:\n");
    search = search_caret(t.app);
    EXPECT_EQ(search.result, std::nullopt);
    EXPECT_THAT(search.lines, ElementsAre("focused_app.error=-25205 has_value=false",
                                          "system.focused_element_error=-25205 has_value=false",
                                          "system.focused_element=missing", "focused_app=missing"));
}

// The text-field frame fallback applies to the roles tried here, matched exactly. An acceptable
// frame is used, with height 5 raised to 18. A frame read with an error is skipped in favour of
// AXPosition plus AXSize, where the size's absolute width is used. A non-finite size leaves the
// position with width 1 and height 18. A non-finite position gives none, and AXButton or a
// lower-case role gets no frame.
TEST(CaretProbe, TextFieldFrameAndItsFallbacks) {
    const std::string head = "system:\n  AXFocusedApplication = @app\n  AXFocusedUIElement = @e\napp:\ne:\n";
    struct Case {
        const char* name;
        std::string element;
        std::optional<AnchorRect> expected;
        const char* text_rect_line;
    };
    const Case cases[] = {
        {"frame", "  AXRole = \"AXTextArea\"\n  AXFrame = rect(10, 20, 300, 5)\n",
         AnchorRect{10, 20, 300, 18}, "source.system_focused.text_rect=x=10.0 y=20.0 w=300.0 h=18.0"},
        {"position and size without a usable frame",
         "  AXRole = \"AXSearchField\"\n  AXFrame = rect(10, 20, 0, 0)\n  AXPosition = point(30, 40)\n"
         "  AXSize = size(-250, 22)\n",
         AnchorRect{30, 40, 250, 22}, "source.system_focused.text_rect=x=30.0 y=40.0 w=250.0 h=22.0"},
        {"position with a size that cannot be read",
         "  AXRole = \"AXComboBox\"\n  AXFrame = rect(1, 2, 3, 4) error(-25204)\n  AXPosition = point(30, "
         "40)\n"
         "  AXSize = size(inf, 22)\n",
         AnchorRect{30, 40, 1, 18}, "source.system_focused.text_rect=x=30.0 y=40.0 w=1.0 h=18.0"},
        {"no position either", "  AXRole = \"AXTextField\"\n  AXPosition = point(nan, 40)\n", std::nullopt,
         "source.system_focused.text_rect=none"},
        {"another role gets no text-field frame",
         "  AXRole = \"AXButton\"\n  AXFrame = rect(10, 20, 300, 24)\n", std::nullopt,
         "source.system_focused.text_rect=none"},
        {"roles are case-sensitive", "  AXRole = \"axtextfield\"\n  AXFrame = rect(10, 20, 300, 24)\n",
         std::nullopt, "source.system_focused.text_rect=none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.ax_tree.load(head + c.element);
        const CaretSearch search = search_caret(t.app);
        EXPECT_EQ(search.result, c.expected);
        EXPECT_THAT(search.lines, Contains(c.text_rect_line));
    }
}

// The label's frame is not used because its role is not a text role. Its own descendant search
// finds nothing and leaves budget_remaining=96. The search then climbs AXParent to p2, whose
// focused child has the caret at the left edge of character 0, so no app_search lines follow.
TEST(CaretProbe, DescendantsThenAncestorsOfTheFocusedElement) {
    TestApp t;
    // The focused element is a label; a focused child of its grandparent holds the caret.
    t.ax_tree.load(R"(
system:
  AXFocusedApplication = @app
  AXFocusedUIElement = @label
app:
  AXFocusedWindow = @label
label:
  AXRole = "AXStaticText"
  AXFrame = rect(1, 2, 30, 40)
  AXParent = @p1
p1:
  AXParent = @p2
p2:
  AXChildren = [@other * 3, @field]
other:
field:
  AXFocused = true
  AXSelectedTextRange = range(0, 0)
  AXBoundsForRange(range(0, 1)) = rect(20, 40, 8, 16)
)");
    const CaretSearch search = search_caret(t.app);
    EXPECT_EQ(search.result, (AnchorRect{20, 40, 1, 18}));
    EXPECT_THAT(search.lines, Contains("source.system_focused.text_rect=none"));
    EXPECT_THAT(
        search.lines,
        Contains("source.system_focused.descendant=none budget_remaining=96 allow_ancestor_lookup=true"));
    EXPECT_EQ(search.lines.back(), "source.system_focused.ancestor_descendant=x=20.0 y=40.0 w=1.0 h=18.0");
    EXPECT_FALSE(has_prefix(search.lines, "app_search."));
}

// Windows get descendant searches without any climbing: label's AXParent is never read, so field,
// reachable only through parent, stays unfound. Only the first six of the eight list entries are
// scanned, each writing six element lines, and the other two are reported as skipped=2.
TEST(CaretProbe, WindowsAreSearchedWithoutClimbing) {
    TestApp t;
    t.ax_tree.load(R"(
system:
  AXFocusedApplication = @app
app:
  AXFocusedWindow = @label
  AXMainWindow = @label
  AXWindows = [@label * 8]
label:
  AXParent = @parent
parent:
  AXFocusedUIElement = @field
field:
  AXSelectedTextRange = range(0, 0)
  AXBoundsForRange(range(0, 1)) = rect(20, 40, 8, 16)
)");
    const CaretSearch search = search_caret(t.app);
    EXPECT_EQ(search.result, std::nullopt);
    EXPECT_EQ(t.ax_tree.reads("label", "AXParent"), 0);
    EXPECT_THAT(search.lines, Contains("system.focused_element=missing"));
    EXPECT_THAT(search.lines, Contains("app_search.focused_element_error=-25205 has_value=false"));
    EXPECT_THAT(search.lines, Contains("app_focused_window.error=0 has_value=true"));
    EXPECT_THAT(search.lines, Contains("source.app_main_window.ancestor_descendant=none"));
    EXPECT_THAT(search.lines, Contains("app_windows.error=0 count=8 scan_limit=6"));
    EXPECT_EQ(count_prefix(search.lines, "app_window_"), 6 * 6); // six windows, six element lines each
    EXPECT_THAT(
        search.lines,
        Contains("source.app_window_5.descendant=none budget_remaining=96 allow_ancestor_lookup=false"));
    EXPECT_FALSE(has_prefix(search.lines, "app_window_6."));
    EXPECT_EQ(search.lines.back(), "app_windows.skipped=2");
}

// The six-entry limit counts list positions, nulls included. The null at index 0 is logged as
// value=nil, and target at index 4 still falls within the limit. Its text-area frame passes
// acceptance unchanged, and no skipped line appears because the search stops there.
TEST(CaretProbe, WindowListNullEntriesCountAgainstTheSix) {
    TestApp t;
    t.ax_tree.load(R"(
system:
  AXFocusedApplication = @app
app:
  AXWindows = [null, @w * 3, @target, @w * 4]
w:
target:
  AXRole = "AXTextArea"
  AXFrame = rect(5, 6, 700, 500)
)");
    const CaretSearch search = search_caret(t.app);
    EXPECT_EQ(search.result, (AnchorRect{5, 6, 700, 500}));
    EXPECT_THAT(search.lines, Contains("app_focused_window.error=-25205 has_value=false"));
    EXPECT_THAT(search.lines, Contains("app_windows.error=0 count=9 scan_limit=6"));
    EXPECT_THAT(search.lines, Contains("app_windows.0.value=nil"));
    EXPECT_FALSE(has_prefix(search.lines, "app_window_0."));
    EXPECT_EQ(search.lines.back(), "source.app_windows.index=4");
    EXPECT_FALSE(has_prefix(search.lines, "app_windows.skipped"));
}

TEST(CaretProbe, WindowListThatIsMissingOrNotAnArray) {
    // A missing list and a list that is not an array each end the search with a single line that
    // keeps the read's error code.
    for (const auto& [windows, line] :
         {std::pair{"", "app_windows.error=-25205 value=nil"},
          std::pair{"  AXWindows = \"w\" error(-25204)\n", "app_windows.error=-25204 value=not_array"}}) {
        TestApp t;
        t.ax_tree.load(std::string("system:\n  AXFocusedApplication = @app\napp:\n") + windows);
        EXPECT_EQ(search_caret(t.app).lines.back(), line);
    }
}

// The caret is found through the focused window's AXFocusedUIElement, after the app's focused
// element gave nothing. The non-empty selection's own bounds are used with the height raised to
// 18, and neither the main window nor the window list is read.
TEST(CaretProbe, FocusedWindowEndsTheSearch) {
    TestApp t;
    t.ax_tree.load(R"(
system:
  AXFocusedApplication = @app
app:
  AXFocusedUIElement = @label
  AXFocusedWindow = @window
  AXMainWindow = @window
  AXWindows = [@window]
label:
window:
  AXFocusedUIElement = @field
field:
  AXSelectedTextRange = range(2, 5)
  AXBoundsForRange(range(2, 5)) = rect(50, 60, 200, 16)
)");
    const CaretSearch search = search_caret(t.app);
    EXPECT_EQ(search.result, (AnchorRect{50, 60, 200, 18}));
    EXPECT_EQ(search.lines.back(),
              "source.app_focused_window.descendant=x=50.0 y=60.0 w=200.0 h=18.0 budget_remaining=96 "
              "allow_ancestor_lookup=false");
    EXPECT_TRUE(has_prefix(search.lines, "app_focused_element.pid="));
    EXPECT_FALSE(has_prefix(search.lines, "app_main_window"));
    EXPECT_FALSE(has_prefix(search.lines, "app_windows"));
}

// When the system and the application report the same element, it is described once under each
// prefix, not merged.
TEST(CaretProbe, TheSameElementFromBothSourcesIsTriedTwiceAndNoTextIsRead) {
    TestApp t;
    t.ax_tree.load(R"(
system:
  AXFocusedApplication = @app
  AXFocusedUIElement = @label
app:
  AXFocusedUIElement = @label
label:
  AXRole = "AXStaticText"
  AXValue = "pasted secret"
  AXTitle = "pasted secret"
  AXSelectedText = "pasted secret"
)");
    const CaretSearch search = search_caret(t.app);
    EXPECT_EQ(count_prefix(search.lines, "system_focused.pid="), 1);
    EXPECT_EQ(count_prefix(search.lines, "app_focused_element.pid="), 1);
    // The lines describe geometry and roles only: no attribute that carries the user's text is read.
    EXPECT_THAT(search.lines, Not(Contains(::testing::HasSubstr("secret"))));
    for (const char* attribute : {"AXValue", "AXTitle", "AXSelectedText"}) {
        EXPECT_EQ(t.ax_tree.reads("label", attribute), 0) << attribute;
    }
}

// Each probe appends a header holding the fake clock's current value and the result, followed by
// the search lines. After advancing the clock by 1234, the second header carries the later value.
// Each check waits for PROBE_RUNNING to clear before reading the log.
TEST(CaretProbeThreads, AppendsOneLogBlockPerProbe) {
    TestApp t;
    t.environment.set("BRINDLE_AX_POSITION_LOG", "Yes");
    t.ax_tree.load(TEXT_FIELD);
    EXPECT_EQ(probe_anchor(t.app), TEXT_FIELD_CARET);
    ASSERT_TRUE(testing::eventually([&] { return !t.app.values().PROBE_RUNNING.load(); }));

    std::string expected = "---- 1700000000000 result=x=412.0 y=310.5 w=1.0 h=18.0 ----\n";
    for (const std::string& line : TEXT_FIELD_LINES) {
        expected += line + "\n";
    }
    EXPECT_EQ(t.caret_probe_log.text(), expected);

    t.clock.advance(1234);
    t.accessibility.trusted = false;
    EXPECT_EQ(probe_anchor(t.app), std::nullopt);
    ASSERT_TRUE(testing::eventually([&] { return !t.app.values().PROBE_RUNNING.load(); }));
    expected += "---- 1700000001234 result=none ----\naccessibility_trusted=false\n";
    EXPECT_EQ(t.caret_probe_log.text(), expected);
}

// An off, empty or unset BRINDLE_AX_POSITION_LOG writes nothing, yet the probe's answer is the
// same caret.
TEST(CaretProbeThreads, LogSwitchedOffOrMissingIsNotWritten) {
    const std::optional<std::string> switched_off[] = {"off", "", std::nullopt};
    for (const auto& value : switched_off) {
        TestApp t;
        t.environment.set("BRINDLE_AX_POSITION_LOG", value);
        t.ax_tree.load(TEXT_FIELD);
        EXPECT_EQ(probe_anchor(t.app), TEXT_FIELD_CARET);
        ASSERT_TRUE(testing::eventually([&] { return !t.app.values().PROBE_RUNNING.load(); }));
        EXPECT_EQ(t.caret_probe_log.text(), "");
    }
    // Switched on, but the platform has no log or no environment: the probe answers as usual.
    for (const bool log : {false, true}) {
        TestApp t;
        t.environment.set("BRINDLE_AX_POSITION_LOG", "1");
        if (log) {
            t.app.platform().environment = nullptr;
        } else {
            t.app.platform().caret_probe_log = nullptr;
        }
        t.ax_tree.load(TEXT_FIELD);
        EXPECT_EQ(probe_anchor(t.app), TEXT_FIELD_CARET);
        ASSERT_TRUE(testing::eventually([&] { return !t.app.values().PROBE_RUNNING.load(); }));
        EXPECT_EQ(t.caret_probe_log.text(), "");
    }
}

// The read hook blocks the probe thread inside its first system read. Each retry advances the fake
// monotonic clock by 300 ms until the caller stops waiting and returns nullopt.
TEST(CaretProbeThreads, SlowProbeGivesNothingAndTheNextCallGivesNothingAtOnce) {
    TestApp t;
    t.ax_tree.load(TEXT_FIELD);
    std::latch entered(1);
    std::latch release(1);
    t.ax_tree.set_read_hook([&](const std::string& element, const std::string& attribute) {
        if (element == "system" && attribute == "AXFocusedApplication") {
            entered.count_down();
            release.wait();
        }
    });
    auto answer = std::async(std::launch::async, [&] { return probe_anchor(t.app); });
    entered.wait();
    // The probe takes longer than 250 ms on the monotonic clock: the caller stops waiting.
    ASSERT_TRUE(testing::eventually([&] {
        t.clock.advance(300);
        return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(answer.get(), std::nullopt);
    t.ax_tree.set_read_hook(nullptr);

    // While that probe thread still runs, a new probe gives nothing at once and starts no thread.
    EXPECT_TRUE(t.app.values().PROBE_RUNNING.load());
    EXPECT_EQ(probe_anchor(t.app), std::nullopt);
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 1);
    EXPECT_EQ(t.app.running_detached_threads(), 1);

    // Its late rectangle is thrown away; once it ends the next call probes normally.
    release.count_down();
    // Once released, the old thread clears PROBE_RUNNING. The following call runs a fresh search,
    // as the second system-wide request shows.
    ASSERT_TRUE(testing::eventually([&] { return !t.app.values().PROBE_RUNNING.load(); }));
    EXPECT_EQ(probe_anchor(t.app), TEXT_FIELD_CARET);
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 2);
}

} // namespace
} // namespace brindle
