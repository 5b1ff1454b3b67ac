#include "platform/x11/atspi_tree.hpp"

#include "platform/ax_names.hpp"
#include "platform/x11/atspi_reads.hpp"
#include "platform/x11/caret_snapshot.hpp"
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
// The time the whole search for the focused element may take, every application's walk together: within
// one call's limit, so a tree of thousands of children cannot hold the AT-SPI thread past it.
constexpr std::uint64_t WALK_BUDGET_MS = 120;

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

// Marks the application of `accessible` as not answering, for an application that has spent the walk's
// whole budget: the next walks pass it by for a while.
void mark_unresponsive(AtspiCore& core, AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (object->app != nullptr && object->app->bus_name != nullptr) {
        core.unresponsive_until[object->app->bus_name] = monotonic_ms() + UNRESPONSIVE_MS;
    }
}

// The focused element below `root` (a window): through the collection interface in one call, else by a
// walk bounded in nodes and by `deadline` (monotonic ms); a walk that reaches the deadline marks the
// application as not answering. A new reference, or null.
AtspiAccessible* focused_below(AtspiCore& core, AtspiAccessible* root, std::uint64_t deadline) {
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
    bool spent = false;
    while (!stack.empty() && found == nullptr && visited < MAX_WALK_NODES && !spent) {
        AtspiAccessible* current = stack.back();
        stack.pop_back();
        ++visited;
        if (current != root && has_state(current, ATSPI_STATE_FOCUSED)) {
            found = current;
            continue;
        }
        const int count = std::min(atspi_accessible_get_child_count(current, nullptr), MAX_CHILDREN);
        for (int i = count - 1; i >= 0 && !spent; --i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(current, i, nullptr)) {
                stack.push_back(child);
            }
            spent = monotonic_ms() >= deadline;
        }
        g_object_unref(current);
    }
    if (spent) {
        mark_unresponsive(core, root);
    }
    for (AtspiAccessible* left : stack) {
        g_object_unref(left);
    }
    return found;
}

// The application's window in the active state, or null (a new reference).
AtspiAccessible* active_window_of(AtspiAccessible* application) {
    const std::uint64_t started = monotonic_ms();
    const int count = std::min(atspi_accessible_get_child_count(application, nullptr), MAX_WINDOWS);
    // An application that let one call run out of time is not asked the rest.
    for (int i = 0; i < count && !ran_out_of_time(started); ++i) {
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
// they have not (an application focused before Brindle listened) or its application says it has lost the
// focus since, the active window of every application is searched.
AtspiAccessible* current_focus(AtspiCore& core) {
    if (core.focused != nullptr) {
        // An application too busy to say whether its element still has the focus is taken at the focus
        // events' word: they would have told when it lost it.
        if (is_unresponsive(core, core.focused)) {
            return core.focused;
        }
        const std::uint64_t started = monotonic_ms();
        const std::optional<bool> focused = read_state(core.focused, ATSPI_STATE_FOCUSED);
        // A state set read after the call ran out of time is not the application's answer.
        const bool answered = !ran_out_of_time(started);
        note_slow_call(core, core.focused, started);
        if (!answered || focused.value_or(true)) {
            return core.focused;
        }
    }
    set_focused(core, nullptr);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) {
        return nullptr;
    }
    const std::uint64_t deadline = monotonic_ms() + WALK_BUDGET_MS;
    const int count = std::min(atspi_accessible_get_child_count(desktop, nullptr), MAX_APPLICATIONS);
    for (int i = 0; i < count && core.focused == nullptr && monotonic_ms() < deadline; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (application == nullptr) {
            continue;
        }
        if (!is_unresponsive(core, application)) {
            const std::uint64_t started = monotonic_ms();
            if (AtspiAccessible* window = active_window_of(application)) {
                set_focused(core, focused_below(core, window, deadline));
                g_object_unref(window);
            }
            note_slow_call(core, application, started);
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    // The focus events schedule the snapshot of the element they name. One found here took the focus
    // unseen (before Brindle listened, or while its helper was starting), and without a snapshot of
    // its own the first read its busy application cannot answer would have nothing to fall back on.
    if (core.focused != nullptr && core.focused != core.snapshot.element) {
        schedule_caret_snapshot(core);
    }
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
                AtspiAccessible* found = focused_below(c, window, monotonic_ms() + WALK_BUDGET_MS);
                g_object_unref(window);
                if (found != nullptr) {
                    return {AX_SUCCESS, element_value(core, make_node(core, found))};
                }
            }
        }
        return error_result(AX_ERROR_NO_VALUE);
    }
    if (application && (name == AX_FOCUSED_WINDOW || name == AX_MAIN_WINDOW)) {
        const std::uint64_t started = monotonic_ms();
        if (AtspiAccessible* window = active_window_of(accessible)) {
            return {AX_SUCCESS, element_value(core, make_node(core, window))};
        }
        if (ran_out_of_time(started)) {
            return error_result(AX_ERROR_CANNOT_COMPLETE);
        }
        if (name == AX_MAIN_WINDOW) {
            const int count = std::min(atspi_accessible_get_child_count(accessible, nullptr), MAX_WINDOWS);
            for (int i = 0; i < count && !ran_out_of_time(started); ++i) {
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
        const std::string name(attribute);
        return call<AxAttributeResult>(
            error_result(AX_ERROR_CANNOT_COMPLETE),
            [name](const std::shared_ptr<AtspiCore>& core, Node* node) {
                if (node == nullptr) {
                    return read_system_wide(core, name);
                }
                return read_accessible(core, node->accessible, name);
            },
            [name](const AtspiCore& core, Node& node) {
                return snapshot_attribute(core, node.accessible, name);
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
        return call<AxAttributeResult>(
            error_result(AX_ERROR_CANNOT_COMPLETE),
            [copy](const std::shared_ptr<AtspiCore>&, Node* node) {
                return bounds_for_range(node->accessible, *copy);
            },
            [copy](const AtspiCore& core, Node& node) {
                return snapshot_bounds(core, node.accessible, *copy);
            });
    }

    AxPidResult pid() override {
        if (!node_) {
            return {AX_ERROR_ILLEGAL_ARGUMENT, 0};
        }
        return call<AxPidResult>(
            {AX_ERROR_CANNOT_COMPLETE, 0},
            [](const std::shared_ptr<AtspiCore>&, Node* node) {
                GError* error = nullptr;
                const guint pid = atspi_accessible_get_process_id(node->accessible, &error);
                if (error != nullptr) {
                    g_error_free(error);
                    return AxPidResult{AX_ERROR_CANNOT_COMPLETE, 0};
                }
                return AxPidResult{AX_SUCCESS, static_cast<std::int32_t>(pid)};
            },
            [](const AtspiCore&, Node&) { return std::optional<AxPidResult>(); });
    }

  private:
    // Runs `read` on the AT-SPI thread with the node resolved; `failed` when the element is gone, its
    // application is not answering, or no answer came in time. When the application is not answering
    // (refused for now, or the read could not complete), `fallback` answers if it can: the caret
    // snapshot of the focused element.
    template <typename Result, typename Read, typename Fallback>
    Result call(Result failed, Read read, Fallback fallback) {
        struct Outcome {
            std::mutex lock;
            std::optional<Result> value;
        };
        auto outcome = std::make_shared<Outcome>();
        auto core = core_;
        auto node = node_;
        const bool ran = core_->run([core, node, outcome, read, fallback, failed] {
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
                if (result.error == AX_ERROR_CANNOT_COMPLETE) {
                    if (auto answer = fallback(*core, *n)) {
                        result = std::move(*answer);
                    }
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
