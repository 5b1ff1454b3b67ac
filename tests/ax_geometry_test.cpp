/*
 * Tests the geometry and attribute helpers that the caret search is built on, each against a
 * FakeAxTree parsed from a small text fixture. In the fixture, "name:" starts an element and
 * indented lines give its attributes as strings, rect/point/size/range literals, @references,
 * lists or null, optionally followed by error(code) or undecodable. The cases fix the one-decimal
 * text formats, the rule that accepts a rectangle, the caret lookup and its fallbacks, and the
 * budgeted descendant search. The fixture's read log lets the tests count which attributes were
 * asked for.
 */
#include "lib/ax_geometry.hpp"
#include "support/fake_ax_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brindle {
namespace {

using testing::FakeAxTree;

// Non-finite inputs for the formatting and rectangle-acceptance cases.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// format_one_decimal rounds the double's exact binary value, not its shortest decimal. 0.15 is
// stored just below 0.15 and becomes 0.1, while 0.25 is an exact tie and goes to the even digit 2.
// Large values print every integer digit, and infinities print as inf.
TEST(RectText, RoundsTheExactBinaryValueWithTiesToEven) {
    const std::pair<double, const char*> cases[] = {
        // Exact ties go to the even digit.
        {0.25, "0.2"},
        {0.75, "0.8"},
        {1.25, "1.2"},
        {-0.25, "-0.2"},
        {1024.75, "1024.8"},
        {6.25, "6.2"},
        // Decimal-looking ties are not ties in binary: the exact value decides.
        {0.05, "0.1"}, // 0.05000000000000000277...
        {0.15, "0.1"}, // 0.14999999999999999444...
        {0.35, "0.3"}, // 0.34999999999999997779...
        {0.45, "0.5"}, // 0.45000000000000001110...
        {0.95, "0.9"}, // 0.94999999999999995559...
        {9.95, "9.9"}, // 9.94999999999999928945...
        {412, "412.0"},
        {310.5, "310.5"},
        {-7, "-7.0"},
        {-0.04, "-0.0"},
        {0.04, "0.0"},
        {1e21, "1000000000000000000000.0"},
        {4503599627370495.5, "4503599627370495.5"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_one_decimal(value), text) << value;
    }
    // rect_text joins four one-decimal fields as x=, y=, w=, h=. rect_or_none prints "none" for an
    // empty optional.
    EXPECT_EQ(rect_text({412, 310.5, 1, 18}), "x=412.0 y=310.5 w=1.0 h=18.0");
    EXPECT_EQ(rect_or_none(std::nullopt), "none");
}

// accept_ax_rect rejects a non-finite origin, a wrong value type, a failed decode, and a width and
// height that are both zero (either sign). NaN sizes are still accepted. Width and height become
// absolute values, a zero or NaN width becomes 1, and a NaN height or one below 18 becomes 18. For
// example, rect(100, 200, 0, 5) gives {100, 200, 1, 18}, while rect(100, 200, -7, 30) gives {100,
// 200, 7, 30}.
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

// copy_ax_string keeps valid UTF-8 text and cuts it at an embedded NUL. A 127-character value
// passes but a 128-character one does not. A read that reports an error gives nullopt even when a
// string came with it.
TEST(AxStrings, KeepOnlyShortValidText) {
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

    // describe_ax_array prints the read's error code, then one of: the entry count with nulls
    // included (so [@e, null] counts 2), not_array for another type, or value=nil when nothing
    // came back.
    EXPECT_EQ(describe_ax_array(e, "List"), "error=0 count=2");
    EXPECT_EQ(describe_ax_array(e, "Short"), "error=0 value=not_array");
    EXPECT_EQ(describe_ax_array(e, "Missing"), "error=-25205 value=nil");

    // A name that cannot be made a string is never asked.
    const int before = static_cast<int>(tree.read_log().size());
    EXPECT_EQ(copy_ax_attribute(e, "bad\xff").error, -1);
    EXPECT_EQ(static_cast<int>(tree.read_log().size()), before);
}

TEST(AxStrings, OptionalTextEscapesWhatCannotBeShown) {
    EXPECT_EQ(optional_text(std::nullopt), "None");
    EXPECT_EQ(optional_text("AXTextField"), R"(Some("AXTextField"))");
    EXPECT_EQ(optional_text("a\"b\\c\td\re\nf"), R"(Some("a\"b\\c\td\re\nf"))");
    EXPECT_EQ(optional_text(std::string("x\0y", 3)), R"(Some("x\0y"))");
    EXPECT_EQ(optional_text("\x01\x7f"), R"(Some("\u{1}\u{7f}"))");
    EXPECT_EQ(optional_text("caf\xc3\xa9 \xe2\x80\x8b\xc2\xa0"), "Some(\"caf\xc3\xa9 \\u{200b}\\u{a0}\")");
}

// An element "e" with the given attribute lines.
std::optional<AnchorRect> caret_of(const std::string& attributes) {
    // Each call parses its own tree, so one case's attributes and reads never reach another.
    FakeAxTree tree("e:\n" + attributes);
    return caret_rect(*tree.element("e"));
}

// caret_rect reads AXSelectedTextRange and first asks for bounds of that exact range. Only an
// empty selection falls back: first to the character before the caret, using its right edge (300 +
// 8 = 308), then to the character at the caret, using its left edge. A selection that fails to
// decode, has the wrong type or comes with an error gives nullopt even when bounds exist. Every
// rectangle passes through accept_ax_rect, which is why heights become 18.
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

// Each non-null child examined costs one unit of the budget. The 200 unfocused children use it all
// up after 96 AXFocused reads, so the AXVisibleChildren list is read but none of its entries is
// visited.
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
    // A starting depth of 5 returns before making any read, as the unchanged read log shows.
    EXPECT_EQ(find_descendant_caret(*tree.element("root"), 5, budget), std::nullopt);
    EXPECT_EQ(tree.read_log().size(), reads);
}

// A child is entered when AXFocused is true or when it reports an AXFocusedUIElement. A
// non-boolean AXFocused counts as not focused, and a child that is neither focused nor reporting
// focus has its own children left unread. AXVisibleChildren is searched after AXChildren. A chain
// of AXFocusedUIElement links from root is followed as far as e5 but not to e6.
TEST(DescendantSearch, LooksAtFocusedElementsChildrenAndVisibleChildrenInOrder) {
    const std::string caret =
        "  AXSelectedTextRange = range(1, 0)\n  AXBoundsForRange(range(0, 1)) = rect(5, 6, 7, 8)\n";
    // The value traced from `caret`: range(1, 0) falls back to the bounds of range(0, 1), whose
    // right edge is 5 + 7 = 12, and the height 8 is raised to 18.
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
        std::uint32_t budget = DESCENDANT_SEARCH_BUDGET;
        EXPECT_EQ(find_descendant_caret(*tree.element("root"), 0, budget), c.expected);
    }
}

// Each *_text helper prints the read's error code and then the decoded value, decode_failed,
// wrong_type with a type number, or value=nil. An error code is printed alongside a value that
// still decoded, as ok's AXFrame shows.
TEST(ElementTexts, DescribeWhatEachReadGave) {
    FakeAxTree tree(R"(
ok:
  AXSelectedTextRange = range(3, 2)
  AXBoundsForRange(range(3, 2)) = rect(1, 2, 3, 4.25)
  AXFrame = rect(10, 20.25, 300, 24) error(-25204)
  AXPosition = point(-1.5, 2)
  AXSize = size(-3, 0.75)
  AXFocusedUIElement = @child
child:
  AXRole = "AXTextArea"
bad:
  AXSelectedTextRange = range(3, 2) undecodable
  AXFrame = rect(10, 20, 0, 0)
  AXPosition = point(inf, 2)
  AXSize = point(1, 2)
  AXFocusedUIElement = "not an element"
wrong:
  AXSelectedTextRange = size(3, 2) error(-25212)
  AXBoundsForRange(range(3, 2)) = rect(1, 2, 3, 4)
missing:
)");
    AxElement& ok = *tree.element("ok");
    AxElement& bad = *tree.element("bad");
    AxElement& wrong = *tree.element("wrong");
    AxElement& missing = *tree.element("missing");
    EXPECT_EQ(selected_range_text(ok), "error=0 location=3 length=2");
    EXPECT_EQ(selected_range_text(bad), "error=0 decode_failed");
    EXPECT_EQ(selected_range_text(wrong), "error=-25212 wrong_type=2");
    EXPECT_EQ(selected_range_text(missing), "error=-25205 value=nil");

    // The bounds for ok's selected range have h=4.25 printed as 18.0, so they pass through the
    // acceptance rule. A selection read with an error and the wrong type prints
    // selected_range_missing.
    EXPECT_EQ(selected_bounds_text(ok), "error=0 rect=x=1.0 y=2.0 w=3.0 h=18.0");
    EXPECT_EQ(selected_bounds_text(bad), "error=-25213 rect=none");
    EXPECT_EQ(selected_bounds_text(wrong), "selected_range_missing");

    // 20.25 is an exact tie and prints as 20.2. An empty frame prints none. position_text and
    // size_text print the raw values, so the width stays -3.0 and 0.75 rounds to the even 0.8.
    EXPECT_EQ(frame_text(ok), "error=-25204 x=10.0 y=20.2 w=300.0 h=24.0");
    EXPECT_EQ(frame_text(bad), "error=0 none");
    EXPECT_EQ(frame_text(missing), "error=-25205 value=nil");
    EXPECT_EQ(position_text(ok), "error=0 x=-1.5 y=2.0");
    EXPECT_EQ(position_text(bad), "error=0 value=decode_failed");
    EXPECT_EQ(size_text(ok), "error=0 w=-3.0 h=0.8");
    EXPECT_EQ(size_text(bad), "error=0 value=decode_failed");
    // Role and subrole are read from the AXFocusedUIElement target. A target that is not an
    // element gives None for both while the error stays 0.
    EXPECT_EQ(focused_child_text(ok), R"(error=0 role=Some("AXTextArea") subrole=None)");
    EXPECT_EQ(focused_child_text(bad), "error=0 role=None subrole=None");
    EXPECT_EQ(focused_child_text(missing), "error=-25205 value=nil");
}

// Only 1, on, yes and true are accepted, in any letter case and with no extra characters. Null,
// empty, padded, partial and invalid bytes are all off.
TEST(PositionLogSwitch, AcceptsOnlyTheFourWords) {
    for (const char* on : {"1", "on", "yes", "true", "TRUE", "Yes", "oN"}) {
        EXPECT_TRUE(position_log_enabled(on)) << on;
    }
    for (const char* off : {"0", "no", "off", "", " yes", "y", "enabled", "true\n", "\xff"}) {
        EXPECT_FALSE(position_log_enabled(off)) << off;
    }
    EXPECT_FALSE(position_log_enabled(nullptr));
}

} // namespace
} // namespace brindle

namespace brindle {
namespace {

// The parser throws std::invalid_argument. For a malformed value or an attribute line before any
// element, the message names the 1-based fixture line. For an @reference that no element defines,
// it names the missing element.
TEST(FakeAxTreeFixture, ReportsMalformedLinesWithTheirNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"e:\n  AXRole = \"x\"\n  AXFrame = rect(1, 2)\n", "fixture line 3"},
        {"  AXRole = \"x\"\n", "fixture line 1"},
        {"e:\n  AXParent = @nobody\n", "no element named nobody"},
    };
    for (const auto& [fixture, message] : cases) {
        try {
            testing::FakeAxTree tree(fixture);
            ADD_FAILURE() << "accepted: " << fixture;
        } catch (const std::invalid_argument& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(message));
        }
    }
}

} // namespace
} // namespace brindle
