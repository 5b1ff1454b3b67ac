#include "platform/x11/atspi_tree.hpp"

#include "platform/ax_names.hpp"
#include "platform/x11/x11_display.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace brindle::x11 {

namespace {

constexpr int MAX_CHILDREN = 256;
constexpr int MAX_VISIBLE_CHILDREN_CHECKED = 64;
constexpr int MAX_APPLICATIONS = 64;
constexpr int MAX_WINDOWS = 16;
constexpr int MAX_ANCESTORS = 40;
constexpr int MAX_WALK_NODES = 300;

// An accessible of the tree, touched only on the AT-SPI thread. A child read out of an array is resolved
// (one call) only when something is asked of it.
struct Node {
    AtspiAccessible* accessible = nullptr; // a reference of its own
    AtspiAccessible* parent = nullptr;     // for a child not yet resolved
    int index = -1;
};

using NodeRef = std::shared_ptr<Node>;

// Nodes are released on the AT-SPI thread, whichever thread drops the last holder.
NodeRef make_node(const std::shared_ptr<AtspiCore>& core, AtspiAccessible* accessible,
                  AtspiAccessible* parent = nullptr, int index = -1) {
    return NodeRef(new Node{accessible, parent, index}, [core](Node* node) {
        auto release = [node] {
            if (node->accessible != nullptr) {
                g_object_unref(node->accessible);
            }
            if (node->parent != nullptr) {
                g_object_unref(node->parent);
            }
            delete node;
        };
        if (core->on_thread()) {
            release();
        } else if (core->alive.load(std::memory_order_acquire)) {
            core->post(release);
        } else {
            delete node; // the bus is gone; its objects with it
        }
    });
}

AtspiAccessible* resolve(Node& node) {
    if (node.accessible == nullptr && node.parent != nullptr) {
        node.accessible = atspi_accessible_get_child_at_index(node.parent, node.index, nullptr);
        if (node.accessible != nullptr) {
            g_object_unref(node.parent);
            node.parent = nullptr;
        }
    }
    return node.accessible;
}

bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (states == nullptr) {
        return false;
    }
    const bool has = atspi_state_set_contains(states, state) != 0;
    g_object_unref(states);
    return has;
}

bool is_window_role(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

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
        return is_window_role(role) ? "AXWindow" : "AXUnknown";
    }
}

// The focused element below `root` (a window): through the collection interface in one call, else by a
// bounded walk. A new reference, or null.
AtspiAccessible* focused_below(AtspiAccessible* root) {
    if (AtspiCollection* collection = atspi_accessible_get_collection_iface(root)) {
        AtspiStateSet* states = atspi_state_set_new(nullptr);
        atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
        AtspiMatchRule* rule = atspi_match_rule_new(
            states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
            ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
        GArray* matches = atspi_collection_get_matches(
            collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, nullptr);
        g_object_unref(rule);
        g_object_unref(states);
        g_object_unref(collection);
        if (matches != nullptr) {
            AtspiAccessible* found = nullptr;
            if (matches->len > 0) {
                found =
                    static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0)));
            }
            for (guint i = 0; i < matches->len; ++i) {
                g_object_unref(g_array_index(matches, AtspiAccessible*, i));
            }
            g_array_free(matches, TRUE);
            return found;
        }
    }
    std::vector<AtspiAccessible*> stack{static_cast<AtspiAccessible*>(g_object_ref(root))};
    AtspiAccessible* found = nullptr;
    int visited = 0;
    while (!stack.empty() && found == nullptr && visited < MAX_WALK_NODES) {
        AtspiAccessible* current = stack.back();
        stack.pop_back();
        ++visited;
        if (current != root && has_state(current, ATSPI_STATE_FOCUSED)) {
            found = current;
            continue;
        }
        const int count = std::min(atspi_accessible_get_child_count(current, nullptr), MAX_CHILDREN);
        for (int i = count - 1; i >= 0; --i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(current, i, nullptr)) {
                stack.push_back(child);
            }
        }
        g_object_unref(current);
    }
    for (AtspiAccessible* left : stack) {
        g_object_unref(left);
    }
    return found;
}

// The application's window in the active state, or null (a new reference).
AtspiAccessible* active_window_of(AtspiAccessible* application) {
    const int count = std::min(atspi_accessible_get_child_count(application, nullptr), MAX_WINDOWS);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr);
        if (window == nullptr) {
            continue;
        }
        if (has_state(window, ATSPI_STATE_ACTIVE)) {
            return window;
        }
        g_object_unref(window);
    }
    return nullptr;
}

void set_focused(AtspiCore& core, AtspiAccessible* accessible) {
    if (core.focused != nullptr) {
        g_object_unref(core.focused);
    }
    core.focused = accessible;
}

// The focused element of the desktop (borrowed from the core), or null. The focus events name it; when
// they have not (an application focused before Brindle listened) or it has lost the focus since, the
// active window of every application is searched.
AtspiAccessible* current_focus(AtspiCore& core) {
    if (core.focused != nullptr && !is_unresponsive(core, core.focused) &&
        has_state(core.focused, ATSPI_STATE_FOCUSED)) {
        return core.focused;
    }
    set_focused(core, nullptr);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) {
        return nullptr;
    }
    const int count = std::min(atspi_accessible_get_child_count(desktop, nullptr), MAX_APPLICATIONS);
    for (int i = 0; i < count && core.focused == nullptr; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (application == nullptr) {
            continue;
        }
        if (!is_unresponsive(core, application)) {
            const std::uint64_t started = monotonic_ms();
            if (AtspiAccessible* window = active_window_of(application)) {
                set_focused(core, focused_below(window));
                g_object_unref(window);
            }
            note_slow_call(core, application, started);
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return core.focused;
}

bool same_application(AtspiAccessible* a, AtspiAccessible* b) {
    const AtspiObject* x = ATSPI_OBJECT(a);
    const AtspiObject* y = ATSPI_OBJECT(b);
    return x->app != nullptr && x->app == y->app;
}

// Whether `ancestor` lies above `accessible` (within a bounded climb).
bool lies_below(AtspiAccessible* accessible, AtspiAccessible* ancestor) {
    if (!same_application(accessible, ancestor)) {
        return false;
    }
    AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(accessible));
    bool below = false;
    for (int level = 0; level < MAX_ANCESTORS && current != nullptr && !below; ++level) {
        AtspiAccessible* parent = atspi_accessible_get_parent(current, nullptr);
        g_object_unref(current);
        current = parent;
        below = current == ancestor;
    }
    if (current != nullptr) {
        g_object_unref(current);
    }
    return below;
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

class AtspiElement;
AxValueRef element_value(const std::shared_ptr<AtspiCore>& core, NodeRef node);

AxAttributeResult children_of(const std::shared_ptr<AtspiCore>& core, AtspiAccessible* accessible,
                              bool visible_only) {
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(accessible, &error);
    if (error != nullptr) {
        g_error_free(error);
        return error_result(AX_ERROR_CANNOT_COMPLETE);
    }
    std::vector<AxValueRef> entries;
    const int limit = std::min(count, visible_only ? MAX_VISIBLE_CHILDREN_CHECKED : MAX_CHILDREN);
    for (int i = 0; i < limit; ++i) {
        if (!visible_only) {
            entries.push_back(element_value(
                core, make_node(core, nullptr, static_cast<AtspiAccessible*>(g_object_ref(accessible)), i)));
            continue;
        }
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr);
        if (child == nullptr) {
            continue;
        }
        if (has_state(child, ATSPI_STATE_SHOWING)) {
            entries.push_back(element_value(core, make_node(core, child)));
        } else {
            g_object_unref(child);
        }
    }
    return {AX_SUCCESS, AxValue::array(std::move(entries))};
}

std::optional<AtspiRect> extents(AtspiAccessible* accessible, std::int32_t& error) {
    AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
    if (component == nullptr) {
        error = AX_ERROR_ATTRIBUTE_UNSUPPORTED;
        return std::nullopt;
    }
    GError* failure = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &failure);
    g_object_unref(component);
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
    if (!range || range->location < 0 || range->length < 0 || range->location > G_MAXINT ||
        range->location + range->length > G_MAXINT) {
        return error_result(AX_ERROR_ILLEGAL_ARGUMENT);
    }
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (text == nullptr) {
        return error_result(AX_ERROR_PARAMETERIZED_ATTRIBUTE_UNSUPPORTED);
    }
    if (range->length == 0) {
        // An empty range has no extents in AT-SPI (toolkits refuse it); the caller measures the
        // character next to the caret instead.
        g_object_unref(text);
        return error_result(AX_ERROR_NO_VALUE);
    }
    GError* error = nullptr;
    const auto start = static_cast<gint>(range->location);
    AtspiRect* rect =
        range->length == 1
            ? atspi_text_get_character_extents(text, start, ATSPI_COORD_TYPE_SCREEN, &error)
            : atspi_text_get_range_extents(text, start, start + static_cast<gint>(range->length),
                                           ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(text);
    AxValueRef value;
    if (rect != nullptr) {
        value = AxValue::rect({static_cast<double>(rect->x), static_cast<double>(rect->y),
                               static_cast<double>(rect->width), static_cast<double>(rect->height)});
        g_free(rect);
    }
    return check(error, std::move(value));
}

AxAttributeResult string_result(gchar* text, GError* error) {
    if (error != nullptr) {
        g_free(text);
        return check(error, nullptr);
    }
    if (text == nullptr || *text == '\0') {
        g_free(text);
        return error_result(AX_ERROR_NO_VALUE);
    }
    AxValueRef value = AxValue::string(text);
    g_free(text);
    return {AX_SUCCESS, std::move(value)};
}

// One attribute of an accessible, on the AT-SPI thread.
AxAttributeResult read_accessible(const std::shared_ptr<AtspiCore>& core, AtspiAccessible* accessible,
                                  std::string_view name) {
    AtspiCore& c = *core;
    const bool application = ATSPI_IS_APPLICATION(accessible) ||
                             atspi_accessible_get_role(accessible, nullptr) == ATSPI_ROLE_APPLICATION;
    if (name == AX_ROLE) {
        return {AX_SUCCESS, AxValue::string(role_name(accessible))};
    }
    if (name == AX_SUBROLE) {
        if (atspi_accessible_get_role(accessible, nullptr) == ATSPI_ROLE_PASSWORD_TEXT) {
            return {AX_SUCCESS, AxValue::string("AXSecureTextField")};
        }
        return error_result(AX_ERROR_NO_VALUE);
    }
    if (name == AX_IDENTIFIER) {
        GError* error = nullptr;
        gchar* id = atspi_accessible_get_accessible_id(accessible, &error);
        return string_result(id, error);
    }
    if (name == AX_FOCUSED) {
        return {AX_SUCCESS, AxValue::boolean(has_state(accessible, ATSPI_STATE_FOCUSED))};
    }
    if (name == AX_PARENT) {
        GError* error = nullptr;
        AtspiAccessible* parent = atspi_accessible_get_parent(accessible, &error);
        if (error == nullptr && parent == nullptr) {
            return error_result(AX_ERROR_NO_VALUE);
        }
        return check(error, parent != nullptr ? element_value(core, make_node(core, parent)) : nullptr);
    }
    if (name == AX_CHILDREN || (application && name == AX_WINDOWS)) {
        return children_of(core, accessible, false);
    }
    if (name == AX_VISIBLE_CHILDREN) {
        return children_of(core, accessible, true);
    }
    if (name == AX_FRAME || name == AX_POSITION || name == AX_SIZE) {
        std::int32_t error = AX_SUCCESS;
        const auto rect = extents(accessible, error);
        if (!rect) {
            return error_result(error);
        }
        if (name == AX_FRAME) {
            return {AX_SUCCESS,
                    AxValue::rect({static_cast<double>(rect->x), static_cast<double>(rect->y),
                                   static_cast<double>(rect->width), static_cast<double>(rect->height)})};
        }
        if (name == AX_POSITION) {
            return {AX_SUCCESS, AxValue::point({static_cast<double>(rect->x), static_cast<double>(rect->y)})};
        }
        return {AX_SUCCESS,
                AxValue::size({static_cast<double>(rect->width), static_cast<double>(rect->height)})};
    }
    if (name == AX_SELECTED_TEXT_RANGE) {
        return selected_range(accessible);
    }
    if (name == AX_FOCUSED_UI_ELEMENT) {
        AtspiAccessible* focused = current_focus(c);
        if (focused == nullptr || focused == accessible) {
            return error_result(AX_ERROR_NO_VALUE);
        }
        if (application ? same_application(focused, accessible) : lies_below(focused, accessible)) {
            return {
                AX_SUCCESS,
                element_value(core, make_node(core, static_cast<AtspiAccessible*>(g_object_ref(focused))))};
        }
        if (application) {
            // Focus events may not have named this application's element: look in its active window.
            if (AtspiAccessible* window = active_window_of(accessible)) {
                AtspiAccessible* found = focused_below(window);
                g_object_unref(window);
                if (found != nullptr) {
                    return {AX_SUCCESS, element_value(core, make_node(core, found))};
                }
            }
        }
        return error_result(AX_ERROR_NO_VALUE);
    }
    if (application && (name == AX_FOCUSED_WINDOW || name == AX_MAIN_WINDOW)) {
        if (AtspiAccessible* window = active_window_of(accessible)) {
            return {AX_SUCCESS, element_value(core, make_node(core, window))};
        }
        if (name == AX_MAIN_WINDOW) {
            const int count = std::min(atspi_accessible_get_child_count(accessible, nullptr), MAX_WINDOWS);
            for (int i = 0; i < count; ++i) {
                AtspiAccessible* window = atspi_accessible_get_child_at_index(accessible, i, nullptr);
                if (window != nullptr && has_state(window, ATSPI_STATE_SHOWING)) {
                    return {AX_SUCCESS, element_value(core, make_node(core, window))};
                }
                if (window != nullptr) {
                    g_object_unref(window);
                }
            }
        }
        return error_result(AX_ERROR_NO_VALUE);
    }
    return error_result(AX_ERROR_ATTRIBUTE_UNSUPPORTED);
}

// The system-wide element's attributes, on the AT-SPI thread.
AxAttributeResult read_system_wide(const std::shared_ptr<AtspiCore>& core, std::string_view name) {
    if (name == AX_ROLE) {
        return {AX_SUCCESS, AxValue::string("AXSystemWide")};
    }
    if (name != AX_FOCUSED_APPLICATION && name != AX_FOCUSED_UI_ELEMENT) {
        return error_result(AX_ERROR_ATTRIBUTE_UNSUPPORTED);
    }
    AtspiAccessible* focused = current_focus(*core);
    if (focused == nullptr) {
        return error_result(AX_ERROR_NO_VALUE);
    }
    if (name == AX_FOCUSED_UI_ELEMENT) {
        return {AX_SUCCESS,
                element_value(core, make_node(core, static_cast<AtspiAccessible*>(g_object_ref(focused))))};
    }
    GError* error = nullptr;
    AtspiAccessible* application = atspi_accessible_get_application(focused, &error);
    if (error == nullptr && application == nullptr) {
        return error_result(AX_ERROR_NO_VALUE);
    }
    return check(error, application != nullptr ? element_value(core, make_node(core, application)) : nullptr);
}

class AtspiElement final : public AxElement {
  public:
    // A null node is the system-wide element.
    AtspiElement(std::shared_ptr<AtspiCore> core, NodeRef node)
        : core_(std::move(core)), node_(std::move(node)) {}

    AxAttributeResult copy_attribute_value(std::string_view attribute) override {
        return call<AxAttributeResult>(
            error_result(AX_ERROR_CANNOT_COMPLETE),
            [name = std::string(attribute)](const std::shared_ptr<AtspiCore>& core, Node* node) {
                if (node == nullptr) {
                    return read_system_wide(core, name);
                }
                return read_accessible(core, node->accessible, name);
            });
    }

    AxAttributeResult copy_parameterized_attribute_value(std::string_view attribute,
                                                         const AxValue& parameter) override {
        if (attribute != AX_BOUNDS_FOR_RANGE) {
            return error_result(AX_ERROR_PARAMETERIZED_ATTRIBUTE_UNSUPPORTED);
        }
        if (!node_) {
            return error_result(AX_ERROR_ILLEGAL_ARGUMENT);
        }
        // The parameter is the caller's; the work may outlive the call, so it takes a copy.
        const auto range = parameter.range_value();
        AxValueRef copy = range ? AxValue::range(*range) : AxValue::other();
        return call<AxAttributeResult>(error_result(AX_ERROR_CANNOT_COMPLETE),
                                       [copy](const std::shared_ptr<AtspiCore>&, Node* node) {
                                           return bounds_for_range(node->accessible, *copy);
                                       });
    }

    AxPidResult pid() override {
        if (!node_) {
            return {AX_ERROR_ILLEGAL_ARGUMENT, 0};
        }
        return call<AxPidResult>(
            {AX_ERROR_CANNOT_COMPLETE, 0}, [](const std::shared_ptr<AtspiCore>&, Node* node) {
                GError* error = nullptr;
                const guint pid = atspi_accessible_get_process_id(node->accessible, &error);
                if (error != nullptr) {
                    g_error_free(error);
                    return AxPidResult{AX_ERROR_CANNOT_COMPLETE, 0};
                }
                return AxPidResult{AX_SUCCESS, static_cast<std::int32_t>(pid)};
            });
    }

  private:
    // Runs `read` on the AT-SPI thread with the node resolved; `failed` when the element is gone, its
    // application is not answering, or no answer came in time.
    template <typename Result, typename Read> Result call(Result failed, Read read) {
        struct Outcome {
            std::mutex lock;
            std::optional<Result> value;
        };
        auto outcome = std::make_shared<Outcome>();
        auto core = core_;
        auto node = node_;
        const bool ran = core_->run([core, node, outcome, read, failed] {
            Result result = failed;
            Node* n = node.get();
            if (n == nullptr) {
                result = read(core, nullptr);
            } else if (AtspiAccessible* accessible = resolve(*n)) {
                if (!is_unresponsive(*core, accessible)) {
                    const std::uint64_t started = monotonic_ms();
                    result = read(core, n);
                    note_slow_call(*core, accessible, started);
                }
            } else {
                result = invalid(failed);
            }
            std::lock_guard guard(outcome->lock);
            outcome->value = std::move(result);
        });
        std::lock_guard guard(outcome->lock);
        return ran && outcome->value ? std::move(*outcome->value) : failed;
    }

    static AxAttributeResult invalid(const AxAttributeResult&) {
        return error_result(AX_ERROR_INVALID_ELEMENT);
    }
    static AxPidResult invalid(const AxPidResult&) { return {AX_ERROR_INVALID_ELEMENT, 0}; }

    std::shared_ptr<AtspiCore> core_;
    NodeRef node_;
};

AxValueRef element_value(const std::shared_ptr<AtspiCore>& core, NodeRef node) {
    return AxValue::element(std::make_shared<AtspiElement>(core, std::move(node)));
}

} // namespace

AxElementRef AtspiTree::create_system_wide_element() {
    if (service_ == nullptr || !service_->core()->alive.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return std::make_shared<AtspiElement>(service_->core(), nullptr);
}

} // namespace brindle::x11
