/*
 * Checks the helpers that turn accessibility readings into log text: one-decimal number
 * formatting, rectangles, escaped optional strings, and per-attribute descriptions of an element.
 * FakeAxTree parses an indented description into elements whose attributes carry a value, an
 * optional error code, or a mark that the value cannot be decoded. This lets each helper be fed a
 * good read, a bad one, one of the wrong type and a missing attribute.
 */
#include "lib/overlay/probe_text.hpp"
#include "support/fake_ax_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brindle {
namespace {

using testing::FakeAxTree;

constexpr double infinity = std::numeric_limits<double>::infinity();

// format_one_decimal rounds the exact binary value of the double. So 0.15, stored just below,
// gives 0.1, while 0.45, stored just above, gives 0.5, and true ties such as 0.25 go to the even
// digit.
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
        {infinity, "inf"},
        {-infinity, "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_one_decimal(value), text) << value;
    }
    // Each of x, y, w and h goes through format_one_decimal, so whole numbers gain ".0".
    EXPECT_EQ(rect_text({412, 310.5, 1, 18}), "x=412.0 y=310.5 w=1.0 h=18.0");
    EXPECT_EQ(rect_or_none(std::nullopt), "none");
}

TEST(AxStrings, OptionalTextEscapesWhatCannotBeShown) {
    EXPECT_EQ(optional_text(std::nullopt), "None");
    EXPECT_EQ(optional_text("AXTextField"), R"(Some("AXTextField"))");
    EXPECT_EQ(optional_text("a\"b\\c\td\re\nf"), R"(Some("a\"b\\c\td\re\nf"))");
    EXPECT_EQ(optional_text(std::string("x\0y", 3)), R"(Some("x\0y"))");
    EXPECT_EQ(optional_text("\x01\x7f"), R"(Some("\u{1}\u{7f}"))");
    EXPECT_EQ(optional_text("caf\xc3\xa9 \xe2\x80\x8b\xc2\xa0"), "Some(\"caf\xc3\xa9 \\u{200b}\\u{a0}\")");
}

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
    // Each description starts with the read's error code. ok gives its range, bad's range does not
    // decode, wrong reports the type it found, and missing reports value=nil with the code the
    // fake gives an absent attribute.
    EXPECT_EQ(selected_range_text(ok), "error=0 location=3 length=2");
    EXPECT_EQ(selected_range_text(bad), "error=0 decode_failed");
    EXPECT_EQ(selected_range_text(wrong), "error=-25212 wrong_type=2");
    EXPECT_EQ(selected_range_text(missing), "error=-25205 value=nil");

    // Bounds are read for the selected range, so wrong, whose range has the wrong type, reports
    // selected_range_missing instead of reading bounds.
    EXPECT_EQ(selected_bounds_text(ok), "error=0 rect=x=1.0 y=2.0 w=3.0 h=18.0");
    EXPECT_EQ(selected_bounds_text(bad), "error=-25213 rect=none");
    EXPECT_EQ(selected_bounds_text(wrong), "selected_range_missing");

    // A value and an error can come back together, as ok's frame shows, while bad's zero-size
    // frame prints none.
    EXPECT_EQ(frame_text(ok), "error=-25204 x=10.0 y=20.2 w=300.0 h=24.0");
    EXPECT_EQ(frame_text(bad), "error=0 none");
    EXPECT_EQ(frame_text(missing), "error=-25205 value=nil");
    EXPECT_EQ(position_text(ok), "error=0 x=-1.5 y=2.0");
    // An infinite coordinate, or a point stored where a size belongs, is reported as
    // decode_failed.
    EXPECT_EQ(position_text(bad), "error=0 value=decode_failed");
    EXPECT_EQ(size_text(ok), "error=0 w=-3.0 h=0.8");
    EXPECT_EQ(size_text(bad), "error=0 value=decode_failed");
    // The focused element is followed to read its role and subrole. Bad's non-element value gives
    // None for both, with no error.
    EXPECT_EQ(focused_child_text(ok), R"(error=0 role=Some("AXTextArea") subrole=None)");
    EXPECT_EQ(focused_child_text(bad), "error=0 role=None subrole=None");
    EXPECT_EQ(focused_child_text(missing), "error=-25205 value=nil");
}

} // namespace
} // namespace brindle
