#pragma once
// The accessibility tree of other applications on AT-SPI 2, answering the attribute reads the caret
// probe makes under their macOS names:
//
// | attribute                 | AT-SPI                                                                 |
// |---------------------------|------------------------------------------------------------------------|
// | AXFocusedApplication      | the application of the focused element                                 |
// | AXFocusedUIElement        | the element the focus events last named (still focused), else the     |
// |                           | focused element of the active window; of an element: that element when |
// |                           | it lies below it                                                       |
// | AXFocusedWindow           | the application's window in the active state                           |
// | AXMainWindow              | the same, else its first showing window                                |
// | AXWindows, AXChildren     | the children                                                           |
// | AXVisibleChildren         | the children in the showing state (of the first 64)                    |
// | AXParent                  | the parent                                                             |
// | AXRole, AXSubrole         | the role, mapped; text, entry and terminal roles become the text roles |
// | AXIdentifier              | the accessible id                                                      |
// | AXFocused                 | the focused state                                                      |
// | AXFrame, AXPosition,      | the component's extents in screen coordinates                          |
// | AXSize                    |                                                                        |
// | AXSelectedTextRange       | the first selection, else the caret offset with length 0               |
// | AXBoundsForRange          | the character extents of a one-character range, the range extents of   |
// |                           | a longer one, the caret (width 0) for an empty one; screen coordinates |
//
// When the focused element's application does not answer in time, its role, focused state, selection,
// the selection's bounds and its frame come from the caret snapshot taken after its caret last moved
// (caret_snapshot.hpp).
//
// Where it can only approximate: offsets count characters, not UTF-16 units; search fields have no role
// of their own in AT-SPI and read as text fields; the screen coordinates are the toolkit's (the root
// window's pixels, or the toolkit's logical pixels under a desktop-wide scale), taken as points.

#include "platform/ax_element.hpp"
#include "platform/x11/atspi_service.hpp"

#include <memory>

namespace brindle::x11 {

class AtspiTree final : public AccessibilityTree {
  public:
    // Null service: no accessibility bus; there is no system-wide element.
    explicit AtspiTree(AtspiService* service) : service_(service) {}
    AxElementRef create_system_wide_element() override;

  private:
    AtspiService* service_;
};

} // namespace brindle::x11
