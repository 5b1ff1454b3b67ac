#pragma once
// AnchorRect: the rectangle near which the cycle overlay is placed, normally the caret of the focused
// application. Points in the accessibility global screen space: origin at the top-left corner of the
// primary display, y downward. Every rectangle the caret probe yields is at least 1 wide and 18 high and
// has a finite x and y.

namespace brindle {

struct AnchorRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const AnchorRect&, const AnchorRect&) = default;
};

} // namespace brindle
