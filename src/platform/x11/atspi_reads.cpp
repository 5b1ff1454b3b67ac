/*
 * Wraps single libatspi reads of one accessible as optional values or AxAttributeResult codes:
 * states, the role mapped to an AX role string, component extents, the text selection and the
 * screen bounds of a text range. Whatever libatspi hands back (state set, interface, rectangle,
 * range) is copied and released before the function returns. A GError becomes
 * AX_ERROR_CANNOT_COMPLETE through check, while a read that succeeded but found nothing becomes
 * AX_ERROR_NO_VALUE. bounds_for_range chooses between caret_extents, character_extents and range
 * extents by the length of the range.
 */
#include "platform/x11/atspi_reads.hpp"

#include "platform/ax_names.hpp"

namespace brindle::x11 {

namespace {

// A rectangle a toolkit really gave: libatspi answers a refused offset with an empty rectangle.
bool reported(const AtspiRect& rect) {
    // Only a rectangle with both sides zero counts as refused, so a 0-wide, 12-high rectangle
    // still passes.
    return rect.width != 0 || rect.height != 0;
}

// Copies the rectangle out of libatspi's allocation before freeing it; gives nothing on a null
// answer, on an error (left in *error for the caller) or on an empty rectangle.
std::optional<AtspiRect> character_extents(AtspiText* text, int offset, GError** error) {
    AtspiRect* rect = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, error);
    if (rect == nullptr) {
        return std::nullopt;
    }
    const AtspiRect copy = *rect;
    g_free(rect);
    return reported(copy) ? std::optional(copy) : std::nullopt;
}

// The caret before the character at `offset`, as a rectangle of width 0. Toolkits refuse extents for an
// empty range, so it comes from a character: the left edge of the one at the caret (GTK also answers the
// offset just past the end of the text, on the caret's own line), else the right edge of the one before.
// The character at the caret comes first because it alone is right after a line break, where the caret
// stands at the start of the next line and not after the break.
std::optional<AtspiRect> caret_extents(AtspiText* text, int offset, GError** error) {
    if (auto at = character_extents(text, offset, error)) {
        return AtspiRect{at->x, at->y, 0, at->height};
    }
    // An error from the first read stops here, so the second call never runs with *error already
    // set; offset 0 has no character before it to fall back on.
    if (*error != nullptr || offset == 0) {
        return std::nullopt;
    }
    if (auto before = character_extents(text, offset - 1, error)) {
        // For a character at x 100 with width 8, the caret lands at x 108 with that character's y
        // and height.
        return AtspiRect{before->x + before->width, before->y, 0, before->height};
    }
    return std::nullopt;
}

} // namespace

// Nothing comes back only when no state set arrived; the set is released once the one flag has
// been read.
std::optional<bool> read_state(AtspiAccessible* accessible, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (states == nullptr) {
        return std::nullopt;
    }
    const bool has = atspi_state_set_contains(states, state) != 0;
    g_object_unref(states);
    return has;
}

bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
    return read_state(accessible, state).value_or(false);
}

bool is_window_role(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

// A failed role read yields AXUnknown rather than an error. Plain and document text are split by
// the multi-line state, so a one-line text view reports a text field.
std::string role_name(AtspiAccessible* accessible) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    if (error != nullptr) {
        g_error_free(error);
        return "AXUnknown";
    }
    switch (role) {
    case ATSPI_ROLE_APPLICATION:
        return "AXApplication";
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return has_state(accessible, ATSPI_STATE_MULTI_LINE) ? std::string(AX_ROLE_TEXT_AREA)
                                                             : std::string(AX_ROLE_TEXT_FIELD);
    case ATSPI_ROLE_TERMINAL:
        return std::string(AX_ROLE_TEXT_AREA);
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
        return std::string(AX_ROLE_TEXT_FIELD);
    case ATSPI_ROLE_COMBO_BOX:
        return std::string(AX_ROLE_COMBO_BOX);
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return "AXButton";
    case ATSPI_ROLE_CHECK_BOX:
        return "AXCheckBox";
    case ATSPI_ROLE_RADIO_BUTTON:
        return "AXRadioButton";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return "AXStaticText";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return "AXList";
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_TREE:
        return "AXTable";
    case ATSPI_ROLE_MENU_BAR:
        return "AXMenuBar";
    case ATSPI_ROLE_MENU:
        return "AXMenu";
    case ATSPI_ROLE_MENU_ITEM:
        return "AXMenuItem";
    case ATSPI_ROLE_TOOL_BAR:
        return "AXToolbar";
    case ATSPI_ROLE_SCROLL_BAR:
        return "AXScrollBar";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
        return "AXImage";
    case ATSPI_ROLE_LINK:
        return "AXLink";
    case ATSPI_ROLE_SLIDER:
        return "AXSlider";
    case ATSPI_ROLE_PAGE_TAB_LIST:
        return "AXTabGroup";
    case ATSPI_ROLE_PROGRESS_BAR:
        return "AXProgressIndicator";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
        return "AXGroup";
    default:
        // Window-like roles are tested through is_window_role so that one list decides them; every
        // other unmatched role is AXUnknown.
        return is_window_role(role) ? "AXWindow" : "AXUnknown";
    }
}

AxAttributeResult error_result(std::int32_t error) {
    return {error, nullptr};
}

AxAttributeResult check(GError* error, AxValueRef value) {
    if (error != nullptr) {
        g_error_free(error);
        return error_result(AX_ERROR_CANNOT_COMPLETE);
    }
    return {AX_SUCCESS, std::move(value)};
}

// Sets error on every path: ATTRIBUTE_UNSUPPORTED without a component interface, CANNOT_COMPLETE
// when the call failed or returned no rectangle, otherwise SUCCESS.
std::optional<AtspiRect> extents(AtspiAccessible* accessible, std::int32_t& error) {
    AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
    if (component == nullptr) {
        error = AX_ERROR_ATTRIBUTE_UNSUPPORTED;
        return std::nullopt;
    }
    GError* failure = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &failure);
    g_object_unref(component);
    // Frees both the error and any rectangle that came with it before reporting failure.
    if (failure != nullptr || rect == nullptr) {
        if (failure != nullptr) {
            g_error_free(failure);
        }
        if (rect != nullptr) {
            g_free(rect);
        }
        error = AX_ERROR_CANNOT_COMPLETE;
        return std::nullopt;
    }
    AtspiRect copy = *rect;
    g_free(rect);
    error = AX_SUCCESS;
    return copy;
}

// An error from the selection count skips both branches and reaches check as CANNOT_COMPLETE; a
// negative caret with no error leaves value empty and gives NO_VALUE.
AxAttributeResult selected_range(AtspiAccessible* accessible) {
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (text == nullptr) {
        return error_result(AX_ERROR_ATTRIBUTE_UNSUPPORTED);
    }
    GError* error = nullptr;
    AxValueRef value;
    const int selections = atspi_text_get_n_selections(text, &error);
    if (error == nullptr && selections > 0) {
        AtspiRange* range = atspi_text_get_selection(text, 0, &error);
        if (range != nullptr) {
            // AT-SPI gives start and end, but the AX range is location and length, so start 4, end
            // 9 becomes {4, 5}.
            value = AxValue::range({range->start_offset, range->end_offset - range->start_offset});
            g_free(range);
        }
    } else if (error == nullptr) {
        const int caret = atspi_text_get_caret_offset(text, &error);
        if (error == nullptr && caret >= 0) {
            value = AxValue::range({caret, 0});
        }
    }
    g_object_unref(text);
    if (error == nullptr && value == nullptr) {
        return error_result(AX_ERROR_NO_VALUE);
    }
    return check(error, std::move(value));
}

AxAttributeResult bounds_for_range(AtspiAccessible* accessible, const AxValue& parameter) {
    const auto range = parameter.range_value();
    // Rejects negatives and any range whose end does not fit a gint, since libatspi takes int
    // offsets: location G_MAXINT with length 1 fails here.
    if (!range || range->location < 0 || range->length < 0 || range->location > G_MAXINT ||
        range->location + range->length > G_MAXINT) {
        return error_result(AX_ERROR_ILLEGAL_ARGUMENT);
    }
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (text == nullptr) {
        return error_result(AX_ERROR_PARAMETERIZED_ATTRIBUTE_UNSUPPORTED);
    }
    GError* error = nullptr;
    const auto start = static_cast<gint>(range->location);
    std::optional<AtspiRect> bounds;
    // Length 0 asks for the caret, length 1 for one character's extents, and anything longer for
    // range extents, which are dropped just as an empty character rectangle is.
    if (range->length == 0) {
        bounds = caret_extents(text, start, &error);
    } else if (range->length == 1) {
        bounds = character_extents(text, start, &error);
    } else if (AtspiRect* rect = atspi_text_get_range_extents(
                   text, start, start + static_cast<gint>(range->length), ATSPI_COORD_TYPE_SCREEN, &error)) {
        if (reported(*rect)) {
            bounds = *rect;
        }
        g_free(rect);
    }
    g_object_unref(text);
    // No error and no rectangle means the toolkit refused the offsets, so this is NO_VALUE rather
    // than CANNOT_COMPLETE.
    if (error == nullptr && !bounds) {
        return error_result(AX_ERROR_NO_VALUE);
    }
    return check(
        error, bounds
                   ? AxValue::rect({static_cast<double>(bounds->x), static_cast<double>(bounds->y),
                                    static_cast<double>(bounds->width), static_cast<double>(bounds->height)})
                   : nullptr);
}

} // namespace brindle::x11
