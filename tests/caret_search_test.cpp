/*
 * Tests how the overlay code reads accessibility values, using FakeAxTree, a fake tree built from
 * indented text that logs every attribute read. The tests cover accept_ax_rect's rule for
 * rectangles, copy_ax_string's limits and describe_ax_array's diagnostics. They also cover
 * caret_rect's fallbacks from a selection range to character bounds, and find_descendant_caret's
 * walk over focused children under a shared read budget and a depth limit. The fixture's own error
 * reporting is checked last.
 */
#include "lib/overlay/caret_search.hpp"
#include "lib/overlay/probe_text.hpp"
#include "support/fake_ax_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace brindle {
namespace {

using testing::FakeAxTree;

// Non-finite inputs for the rectangle cases: the origin has to be finite, the size does not.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The table pins accept_ax_rect's rule. It refuses an infinite or NaN origin, a size of exactly
// zero both ways (negative zero too), a rect that fails to decode, and any value that is not a
// rect. Other sizes are widened rather than refused: 0 by 5 becomes 1 by 18, a width of -7 becomes
// 7, NaN sizes become 1 by 18, and infinite sizes stay infinite without their sign.
TEST(RectAcceptance, AcceptsOnlyFiniteNonEmptyRectangles) {
    using Rect = std::optional<AnchorRect>;
    const std::pair<AxValueRef, Rect> cases[] = {
        {AxValue::rect({100, 200, 0, 0}), std::nullopt},
        {AxValue::rect({100, 200, -0.0, 0}), std::nullopt},
        {AxValue::rect({100, 200, 0, 5}), AnchorRect{100, 200, 1, 18}},
        {AxValue::rect({100, 200, -7, 30}), AnchorRect{100, 200, 7, 30}},
        {AxValue::rect({inf, 200, 5, 5}), std::nullopt},
        {AxValue::rect({100, nan, 5, 5}), std::nullopt},
        {AxValue::rect({1, 2, nan, nan}), AnchorRect{1, 2, 1, 18}},
        {AxValue::rect({1, 2, inf, -inf}), AnchorRect{1, 2, inf, inf}},
        {AxValue::rect({1, 2, 3, 4}, AxDecoding::Fails), std::nullopt},
        {AxValue::point({1, 2}), std::nullopt},
        {AxValue::string("1 2 3 4"), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(accept_ax_rect(*value), expected);
    }
}

// copy_ax_string keeps a UTF-8 string of up to 127 bytes and cuts it at an embedded NUL. It
// refuses 128 bytes, invalid bytes, non-strings, values read with an error and missing attributes.
// describe_ax_array reports the read error, then either the element count, with null entries
// counted, or what the value was instead.
TEST(AxStrings, KeepOnlyShortValidText) {
    // The raw text is split around generated runs of 127 and 128 letters, exactly at and one past
    // the string limit.
    FakeAxTree tree(R"(
e:
  Short = "AXTextField"
  Exact = ")" + std::string(127, 'a') +
                    R"("
  Long = ")" + std::string(128, 'a') +
                    R"("
  Invalid = "bad \xff byte"
  Zero = "before\0after"
  Number = other
  Failed = "AXButton" error(-25204)
  List = [@e, null]
)");
    AxElement& e = *tree.element("e");
    EXPECT_EQ(copy_ax_string(e, "Short"), "AXTextField");
    EXPECT_EQ(copy_ax_string(e, "Exact"), std::string(127, 'a'));
    EXPECT_EQ(copy_ax_string(e, "Long"), std::nullopt);
    EXPECT_EQ(copy_ax_string(e, "Invalid"), std::nullopt);
    EXPECT_EQ(copy_ax_string(e, "Zero"), "before");
    EXPECT_EQ(copy_ax_string(e, "Number"), std::nullopt);
    EXPECT_EQ(copy_ax_string(e, "Failed"), std::nullopt);
    EXPECT_EQ(copy_ax_string(e, "Missing"), std::nullopt);

    EXPECT_EQ(describe_ax_array(e, "List"), "error=0 count=2");
    EXPECT_EQ(describe_ax_array(e, "Short"), "error=0 value=not_array");
    EXPECT_EQ(describe_ax_array(e, "Missing"), "error=-25205 value=nil");

    // A name that cannot be made a string is never asked.
    const int before = static_cast<int>(tree.read_log().size());
    // Error -1 comes from converting the name; the unchanged read log is what shows the tree was
    // never queried.
    EXPECT_EQ(copy_ax_attribute(e, "bad\xff").error, -1);
    EXPECT_EQ(static_cast<int>(tree.read_log().size()), before);
}

// An element "e" with the given attribute lines.
std::optional<AnchorRect> caret_of(const std::string& attributes) {
    // The rect comes back as a plain value, so the fake tree can be destroyed when this returns.
    FakeAxTree tree("e:\n" + attributes);
    return caret_rect(*tree.element("e"));
}

// An empty selection tries its own bounds, then the right edge of the character before it, then
// the left edge of the character at it; a candidate failing accept_ax_rect passes to the next. For
// example, range(5, 0) with character 4 at x 300 and width 8 gives a caret at 308, widened to 1 by
// 18. A non-empty selection uses only its own bounds.
TEST(CaretRect, FindsTheCaretOfATextElement) {
    struct Case {
        const char* name;
        std::string attributes;
        std::optional<AnchorRect> expected;
    };
    const Case cases[] = {
        {"empty selection: right edge of the character before",
         "  AXSelectedTextRange = range(5, 0)\n  AXBoundsForRange(range(4, 1)) = rect(300, 40, 8, 16)\n",
         AnchorRect{308, 40, 1, 18}},
        {"empty selection at 0: left edge of the character at it",
         "  AXSelectedTextRange = range(0, 0)\n  AXBoundsForRange(range(0, 1)) = rect(20, 40, 8, 16)\n",
         AnchorRect{20, 40, 1, 18}},
        {"character before without bounds: the character at the caret",
         "  AXSelectedTextRange = range(5, 0)\n  AXBoundsForRange(range(5, 1)) = rect(310, 40, 8, 16)\n",
         AnchorRect{310, 40, 1, 18}},
        {"no character bounds at all", "  AXSelectedTextRange = range(5, 0)\n", std::nullopt},
        {"the selection's own bounds win",
         "  AXSelectedTextRange = range(5, 0)\n  AXBoundsForRange(range(5, 0)) = rect(300, 40, 0, 16)\n"
         "  AXBoundsForRange(range(4, 1)) = rect(1, 1, 8, 16)\n",
         AnchorRect{300, 40, 1, 18}},
        {"a selection of ten characters",
         "  AXSelectedTextRange = range(3, 10)\n  AXBoundsForRange(range(3, 10)) = rect(50, 60, 200, 16)\n",
         AnchorRect{50, 60, 200, 18}},
        {"a selection without bounds has no fallback",
         "  AXSelectedTextRange = range(3, 10)\n  AXBoundsForRange(range(2, 1)) = rect(1, 1, 8, 16)\n"
         "  AXBoundsForRange(range(3, 1)) = rect(1, 1, 8, 16)\n",
         std::nullopt},
        {"a selection that does not decode",
         "  AXSelectedTextRange = range(5, 0) undecodable\n  AXBoundsForRange(range(4, 1)) = rect(1, 1, 8, "
         "16)\n",
         std::nullopt},
        {"a selection of the wrong type",
         "  AXSelectedTextRange = point(5, 0)\n  AXBoundsForRange(range(4, 1)) = rect(1, 1, 8, 16)\n",
         std::nullopt},
        {"a selection read with an error",
         "  AXSelectedTextRange = range(5, 0) error(-25204)\n  AXBoundsForRange(range(4, 1)) = rect(1, 1, 8, "
         "16)\n",
         std::nullopt},
        {"character bounds that fail the acceptance rule",
         "  AXSelectedTextRange = range(5, 0)\n  AXBoundsForRange(range(4, 1)) = rect(nan, 40, 8, 16)\n"
         "  AXBoundsForRange(range(5, 1)) = rect(310, 40, 0, 0)\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(caret_of(c.attributes), c.expected) << c.name;
    }
}

// The 200 unfocused children exhaust the budget before the visible children are visited; the five
// null entries cost no reads. Starting at depth 5 leaves the read log unchanged, so the depth
// limit is checked before any attribute is read.
TEST(DescendantSearch, EntersOnlyFocusedChildrenWithinItsBudget) {
    FakeAxTree tree(R"(
root:
  AXChildren = [null * 5, @plain * 200]
plain:
  AXFocused = false
)");
    std::uint32_t budget = DESCENDANT_SEARCH_BUDGET;
    EXPECT_EQ(find_descendant_caret(*tree.element("root"), 0, budget), std::nullopt);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(tree.reads("plain", "AXFocused"), 96);       // null entries cost nothing
    EXPECT_EQ(tree.reads("root", "AXVisibleChildren"), 1); // read, but no child of it is visited

    // Depth 5 gives nothing at once.
    budget = DESCENDANT_SEARCH_BUDGET;
    const auto reads = tree.read_log().size();
    EXPECT_EQ(find_descendant_caret(*tree.element("root"), 5, budget), std::nullopt);
    EXPECT_EQ(tree.read_log().size(), reads);
}

// Every fixture ends in the same caret: range(1, 0) falls back to range(0, 1), which sits at x 5
// with width 7, so the caret is at 12 with size 1 by 18. A child is entered only if it is focused
// or names a focused element. A non-boolean focus counts as unfocused, and children come before
// visible children. From depth 0 a chain of focused elements reaches e5 but not e6.
TEST(DescendantSearch, LooksAtFocusedElementsChildrenAndVisibleChildrenInOrder) {
    const std::string caret =
        "  AXSelectedTextRange = range(1, 0)\n  AXBoundsForRange(range(0, 1)) = rect(5, 6, 7, 8)\n";
    const AnchorRect found{12, 6, 1, 18};
    struct Case {
        const char* name;
        std::string fixture;
        std::optional<AnchorRect> expected;
    };
    const Case cases[] = {
        {"a focused child with a caret",
         "root:\n  AXChildren = [@other, @field]\nother:\n  AXFocused = false\nfield:\n  AXFocused = true\n" +
             caret,
         found},
        {"a child that reports a focused element is entered",
         "root:\n  AXChildren = [@group]\ngroup:\n  AXFocused = false\n  AXFocusedUIElement = "
         "@field\nfield:\n" +
             caret,
         found},
        {"a child neither focused nor reporting focus is passed over",
         "root:\n  AXChildren = [@group]\ngroup:\n  AXChildren = [@field]\nfield:\n  AXFocused = true\n" +
             caret,
         std::nullopt},
        {"visible children after children",
         "root:\n  AXChildren = [@other]\n  AXVisibleChildren = [@field]\nother:\n  AXFocused = other\n"
         "field:\n  AXFocused = true\n" +
             caret,
         found},
        {"the focused element's caret, four levels down",
         "root:\n  AXFocusedUIElement = @e1\ne1:\n  AXFocusedUIElement = @e2\ne2:\n  AXFocusedUIElement = "
         "@e3\n"
         "e3:\n  AXFocusedUIElement = @e4\ne4:\n  AXFocusedUIElement = @e5\ne5:\n" +
             caret,
         found},
        {"nothing five levels down",
         "root:\n  AXFocusedUIElement = @e1\ne1:\n  AXFocusedUIElement = @e2\ne2:\n  AXFocusedUIElement = "
         "@e3\n"
         "e3:\n  AXFocusedUIElement = @e4\ne4:\n  AXFocusedUIElement = @e5\ne5:\n  AXFocusedUIElement = @e6\n"
         "e6:\n" +
             caret,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAxTree tree(c.fixture);
        // A fresh full budget per case, so no case runs short because of another.
        std::uint32_t budget = DESCENDANT_SEARCH_BUDGET;
        EXPECT_EQ(find_descendant_caret(*tree.element("root"), 0, budget), c.expected);
    }
}

// A malformed fixture throws std::invalid_argument naming the offending line, counted from 1, or
// the element a reference could not find.
TEST(FakeAxTreeFixture, ReportsMalformedLinesWithTheirNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"e:\n  AXRole = \"x\"\n  AXFrame = rect(1, 2)\n", "fixture line 3"},
        {"  AXRole = \"x\"\n", "fixture line 1"},
        {"e:\n  AXParent = @nobody\n", "no element named nobody"},
    };
    for (const auto& [fixture, message] : cases) {
        try {
            testing::FakeAxTree tree(fixture);
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << "accepted: " << fixture;
        } catch (const std::invalid_argument& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(message));
        }
    }
}

} // namespace
} // namespace brindle
