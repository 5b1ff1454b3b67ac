#pragma once
// The accessibility attribute and role names the caret probe reads, in the macOS spelling the core uses
// throughout. An implementation of the accessibility tree answers reads under these names and reports
// roles by these values; on the desktop each maps to the nearest AT-SPI facility (the focused
// application and element, the caret offset and character extents, component extents, children, parent,
// states). A name an implementation cannot answer gives AX_ERROR_ATTRIBUTE_UNSUPPORTED.

#include <string_view>

namespace brindle {

// Attributes of the system-wide element.
inline constexpr std::string_view AX_FOCUSED_APPLICATION = "AXFocusedApplication";
// Attributes of an application element (AX_FOCUSED_UI_ELEMENT also of the system-wide element).
inline constexpr std::string_view AX_FOCUSED_UI_ELEMENT = "AXFocusedUIElement";
inline constexpr std::string_view AX_FOCUSED_WINDOW = "AXFocusedWindow";
inline constexpr std::string_view AX_MAIN_WINDOW = "AXMainWindow";
inline constexpr std::string_view AX_WINDOWS = "AXWindows"; // array of elements

// Attributes of any element.
inline constexpr std::string_view AX_ROLE = "AXRole";             // string, one of the roles below or another
inline constexpr std::string_view AX_SUBROLE = "AXSubrole";       // string
inline constexpr std::string_view AX_IDENTIFIER = "AXIdentifier"; // string
inline constexpr std::string_view AX_FRAME = "AXFrame";           // rect, screen points
inline constexpr std::string_view AX_POSITION = "AXPosition";     // point, top left
inline constexpr std::string_view AX_SIZE = "AXSize";             // size
inline constexpr std::string_view AX_PARENT = "AXParent";         // element
inline constexpr std::string_view AX_CHILDREN = "AXChildren";     // array of elements
inline constexpr std::string_view AX_VISIBLE_CHILDREN = "AXVisibleChildren"; // array of elements
inline constexpr std::string_view AX_FOCUSED = "AXFocused";                  // boolean

// Text attributes: the selection as a range (a caret is a range of length 0) and the parameterised
// attribute that answers the screen bounds of a range.
inline constexpr std::string_view AX_SELECTED_TEXT_RANGE = "AXSelectedTextRange";
inline constexpr std::string_view AX_BOUNDS_FOR_RANGE = "AXBoundsForRange";

// Roles of the elements that hold editable text.
inline constexpr std::string_view AX_ROLE_TEXT_AREA = "AXTextArea";
inline constexpr std::string_view AX_ROLE_TEXT_FIELD = "AXTextField";
inline constexpr std::string_view AX_ROLE_SEARCH_FIELD = "AXSearchField";
inline constexpr std::string_view AX_ROLE_COMBO_BOX = "AXComboBox";

} // namespace brindle
