#include "lib/window/main_window.hpp"

#include "lib/base/fatal_error.hpp"
#include "lib/base/pixel_rounding.hpp"
#include "lib/window/panel_behavior.hpp"

#include <algorithm>

namespace brindle {

namespace {

constexpr double FALLBACK_WIDTH = 560;
constexpr double FALLBACK_HEIGHT = 280;
constexpr double SCREEN_MARGIN = 8;
constexpr double GAP_BELOW = 6;
constexpr double MENU_BAR_HEIGHT = 22;

// Callers make sure that lo <= hi.
double clamp(double value, double lo, double hi) {
    return std::min(std::max(value, lo), hi);
}

// --- native placement (screen points, origin bottom left, y upwards) ---------------------------------

bool contains(const ScreenRect& r, ScreenPoint p) {
    return r.x <= p.x && p.x <= r.x + r.width && r.y <= p.y && p.y <= r.y + r.height;
}

std::optional<Screen> screen_at(Screens& screens, ScreenPoint mouse) {
    for (const Screen& screen : screens.screens()) {
        if (contains(screen.frame, mouse)) {
            return screen;
        }
    }
    return screens.main_screen();
}

// Just below the menu bar, centred on the mouse, kept inside the visible area by the margin.
ScreenPoint native_top_left(ScreenPoint mouse, const Screen& screen, const ScreenRect& window_frame) {
    const bool has_size = window_frame.width > 0 && window_frame.height > 0;
    const double w = has_size ? window_frame.width : FALLBACK_WIDTH;
    const double h = has_size ? window_frame.height : FALLBACK_HEIGHT;
    const ScreenRect& f = screen.frame;
    const ScreenRect& v = screen.visible_frame;
    const double visible_top = v.y + v.height;
    const double screen_top = f.y + f.height;
    // With no menu bar above the visible area, leave room for where it would be.
    const double top = screen_top - visible_top > 1 ? visible_top : screen_top - MENU_BAR_HEIGHT;
    const double left = v.x + SCREEN_MARGIN;
    const double x = clamp(mouse.x - w / 2, left, std::max(left, v.x + v.width - w - SCREEN_MARGIN));
    const double y = clamp(top - GAP_BELOW, std::min(visible_top - GAP_BELOW, v.y + h + SCREEN_MARGIN),
                           visible_top - GAP_BELOW);
    return {x, y};
}

// Places the window through the platform's screens; false when that way is not available. It is the way
// of a desktop with one menu bar at the top of each screen (an AppKit view): the anchor only says that
// the press came from the icon. Elsewhere panels stand at any edge, and the icon's rectangle says where.
bool place_natively(const AppHandle& app, const WindowHandle& main) {
    Screens* screens = app.platform().screens;
    if (screens == nullptr || !app.shell().is_main_thread()) {
        return false;
    }
    if (const auto view = app.shell().window_native_view(main);
        !view || view->kind != NativeView::Kind::AppKitView) {
        return false;
    }
    const auto ns_window = native_window_of(app, main);
    if (!ns_window) {
        return false;
    }
    const ScreenPoint mouse = screens->mouse_location();
    const auto screen = screen_at(*screens, mouse);
    if (!screen) {
        return false;
    }
    NativeWindowBehavior& native = *app.platform().native_window;
    native.set_frame_top_left_point(*ns_window, native_top_left(mouse, *screen, native.frame(*ns_window)));
    return true;
}

// --- monitor placement (physical pixels, origin top left, y downwards) -------------------------------

struct Rect {
    double x, y, width, height;
};

bool contains(const Monitor& m, double x, double y) {
    return m.position.x <= x && x <= m.position.x + static_cast<double>(m.size.width) && m.position.y <= y &&
           y <= m.position.y + static_cast<double>(m.size.height);
}

// The icon's rectangle in physical pixels at the monitor's scale, taken as at least 1.
Rect physical_icon_rect(const TrayAnchor& anchor, double scale_factor) {
    const double j = scale_factor > 1 ? scale_factor : 1;
    Rect r{};
    if (const auto* p = std::get_if<PhysicalPosition>(&anchor.rect_position)) {
        r.x = p->x;
        r.y = p->y;
    } else {
        const auto& l = std::get<LogicalPosition>(anchor.rect_position);
        r.x = l.x * j;
        r.y = l.y * j;
    }
    if (const auto* s = std::get_if<PhysicalSize>(&anchor.rect_size)) {
        r.width = s->width;
        r.height = s->height;
    } else {
        const auto& l = std::get<LogicalSize>(anchor.rect_size);
        r.width = round_to_pixel_length(l.width * j);
        r.height = round_to_pixel_length(l.height * j);
    }
    return r;
}

std::optional<Monitor> monitor_for(const AppHandle& app, const WindowHandle& main, const TrayAnchor& anchor) {
    Shell& shell = app.shell();
    const auto monitors = shell.window_available_monitors(main).value_or(std::vector<Monitor>{});
    const PhysicalPoint click = anchor.click_position;
    for (const Monitor& m : monitors) {
        if (contains(m, click.x, click.y)) {
            return m;
        }
    }
    for (const Monitor& m : monitors) {
        const Rect icon = physical_icon_rect(anchor, m.scale_factor);
        if (contains(m, icon.x + icon.width / 2, icon.y + icon.height / 2)) {
            return m;
        }
    }
    if (auto current = shell.window_current_monitor(main); current && *current) {
        return *current;
    }
    if (auto primary = shell.window_primary_monitor(main); primary && *primary) {
        return *primary;
    }
    return std::nullopt;
}

enum class PanelEdge : std::uint8_t { Top, Bottom, Left, Right };

// The monitor edge whose panel holds the icon. An icon within about its own size of the top or the bottom
// edge lies in a horizontal panel (also in a corner, where a vertical panel could hold it too); otherwise
// one near the left or the right edge lies in a vertical one. An icon far from every edge counts as being
// at the top, so the window opens below it.
PanelEdge panel_edge(const Monitor& m, const Rect& icon) {
    const double band = std::max({icon.width, icon.height, 1.0});
    const double cx = icon.x + icon.width / 2;
    const double cy = icon.y + icon.height / 2;
    const double to_top = cy - m.position.y;
    const double to_bottom = m.position.y + static_cast<double>(m.size.height) - cy;
    const double to_left = cx - m.position.x;
    const double to_right = m.position.x + static_cast<double>(m.size.width) - cx;
    if (std::min(to_top, to_bottom) <= band) {
        return to_top <= to_bottom ? PanelEdge::Top : PanelEdge::Bottom;
    }
    if (std::min(to_left, to_right) <= band) {
        return to_left <= to_right ? PanelEdge::Left : PanelEdge::Right;
    }
    return PanelEdge::Top;
}

// Beside the icon, on the side away from its panel's edge (below an icon at the top, above one at the
// bottom, to the right of one at the left and to the left of one at the right), kept inside the monitor by
// the margin. An icon that lies on no monitor places the window below the click.
void place_on_monitor(const AppHandle& app, const WindowHandle& main, const TrayAnchor& anchor) {
    const auto size = app.shell().window_outer_size(main);
    if (!size) {
        return;
    }
    const double w = size->width;
    const double h = size->height;
    const PhysicalPoint click = anchor.click_position;
    double x = click.x - w / 2;
    double y = click.y + MENU_BAR_HEIGHT + GAP_BELOW;
    if (const auto monitor = monitor_for(app, main, anchor)) {
        const Rect icon = physical_icon_rect(anchor, monitor->scale_factor);
        const double centre_x = icon.x + icon.width / 2;
        const double centre_y = icon.y + icon.height / 2;
        const bool on_monitor = contains(*monitor, centre_x, centre_y);
        const PanelEdge edge = on_monitor ? panel_edge(*monitor, icon) : PanelEdge::Top;
        double wanted_x = (on_monitor ? centre_x : click.x) - w / 2;
        double wanted_y = (on_monitor ? icon.y + icon.height : click.y + MENU_BAR_HEIGHT) + GAP_BELOW;
        switch (edge) {
        case PanelEdge::Top:
            break;
        case PanelEdge::Bottom:
            wanted_y = icon.y - GAP_BELOW - h;
            break;
        case PanelEdge::Left:
            wanted_x = icon.x + icon.width + GAP_BELOW;
            wanted_y = icon.y;
            break;
        case PanelEdge::Right:
            wanted_x = icon.x - GAP_BELOW - w;
            wanted_y = icon.y;
            break;
        }
        const double px = monitor->position.x;
        const double py = monitor->position.y;
        const double left = px + SCREEN_MARGIN;
        const double top = py + SCREEN_MARGIN;
        x = clamp(wanted_x, left, std::max(left, px + monitor->size.width - w - SCREEN_MARGIN));
        y = clamp(wanted_y, top, std::max(top, py + monitor->size.height - h - SCREEN_MARGIN));
        ProcessValues& values = app.values();
        values.MAIN_BOTTOM_SCALE = std::max(monitor->scale_factor, 1.0);
        if (edge == PanelEdge::Bottom) {
            values.MAIN_BOTTOM_X = round_to_pixel(x);
            values.MAIN_BOTTOM_Y = round_to_pixel(y + h);
        } else {
            values.MAIN_TOP_X = round_to_pixel(x);
            values.MAIN_TOP_Y = round_to_pixel(y);
            values.MAIN_TOP_LIMIT_Y = round_to_pixel(top);
            values.MAIN_BOTTOM_LIMIT_Y = round_to_pixel(py + monitor->size.height - SCREEN_MARGIN);
        }
    }
    (void)app.shell().set_window_position(main, PhysicalPosition{round_to_pixel(x), round_to_pixel(y)});
}

// The page's paste buttons paste into the window the user was working in, which is the one that has the
// focus now, unless it is one of Brindle's own (the main window shown again from the menu).
void remember_focus(const AppHandle& app, const WindowHandle& main) {
    NativeWindowBehavior* native = app.platform().native_window;
    if (native == nullptr) {
        return;
    }
    const auto focused = native->focused_window();
    if (!focused) {
        app.values().FOCUS_BEFORE_MAIN = 0;
        return;
    }
    for (const auto& own : {std::optional(main), app.shell().find_webview_window(OVERLAY_WINDOW_LABEL)}) {
        if (own && native_window_of(app, *own) == focused) {
            return;
        }
    }
    app.values().FOCUS_BEFORE_MAIN = focused->id;
}

} // namespace

void show_main_window(const AppHandle& app, const std::optional<TrayAnchor>& anchor) {
    Shell& shell = app.shell();
    const auto main = shell.find_webview_window(MAIN_WINDOW_LABEL);
    if (!main) {
        return;
    }
    remember_focus(app, *main);
    // Overwritten, not raised: a showing replaces a longer native-dialog period.
    app.values().KEEP_VISIBLE_UNTIL_MS =
        saturating_add(app.clock().current_time_ms(), KEEP_VISIBLE_PERIOD_MS);
    apply_panel_behavior(app, *main);
    (void)shell.set_window_always_on_top(*main, true);
    (void)shell.set_window_visible_on_all_workspaces(*main, true);
    if (anchor && !place_natively(app, *main)) {
        app.values().MAIN_BOTTOM_Y = INT32_MIN;
        app.values().MAIN_TOP_Y = INT32_MIN;
        place_on_monitor(app, *main, *anchor);
    }
    (void)shell.show_window(*main);
    // Showing may reset what the panel behaviour set, so it is applied again.
    apply_panel_behavior(app, *main);
    if (const auto ns_window = native_window_of(app, *main)) {
        app.platform().native_window->order_front_regardless(*ns_window);
    }
    (void)shell.emit_app_event(MAIN_WINDOW_SHOWN_EVENT, "null");
}

void keep_main_window_in_place(const AppHandle& app, double height) {
    ProcessValues& values = app.values();
    const std::int32_t bottom = values.MAIN_BOTTOM_Y;
    const std::int32_t placed_top = values.MAIN_TOP_Y;
    const auto main = app.shell().find_webview_window(MAIN_WINDOW_LABEL);
    if (!main || (bottom == INT32_MIN && placed_top == INT32_MIN)) {
        return;
    }
    const double physical_height = height * values.MAIN_BOTTOM_SCALE.load();
    if (bottom != INT32_MIN) {
        const double top = static_cast<double>(bottom) - physical_height;
        (void)app.shell().set_window_position(*main,
                                              PhysicalPosition{values.MAIN_BOTTOM_X, round_to_pixel(top)});
        return;
    }
    // Beside an icon at a side edge the window opens level with the icon; one that grows past the
    // monitor's bottom margin moves up as far as it must (never above the top margin), and back down to
    // where it opened when it shrinks again.
    const double highest = values.MAIN_TOP_LIMIT_Y.load();
    const double lowest_top = static_cast<double>(values.MAIN_BOTTOM_LIMIT_Y.load()) - physical_height;
    const double top = std::max(highest, std::min(static_cast<double>(placed_top), lowest_top));
    (void)app.shell().set_window_position(*main, PhysicalPosition{values.MAIN_TOP_X, round_to_pixel(top)});
}

void hide_main_window(const AppHandle& app) {
    const auto main = app.shell().find_webview_window(MAIN_WINDOW_LABEL);
    if (!main) {
        return;
    }
    (void)app.shell().hide_window(*main);
    app.values().LAST_MAIN_HIDE_MS = app.clock().current_time_ms();
}

void handle_main_window_event(const AppHandle& app, const WindowEvent& event) {
    if (event.label != MAIN_WINDOW_LABEL) {
        return;
    }
    const WindowHandle main{event.label};
    ProcessValues& values = app.values();
    switch (event.kind) {
    case WindowEvent::Kind::CloseRequested:
        // The window is never destroyed; a close only hides it. No hide time is recorded, so a press on the
        // status-bar icon right afterwards reopens it.
        if (auto refused = app.shell().prevent_window_close(event); !refused) {
            fatal_internal_error("Brindle could not keep the main window open: " + refused.error());
        }
        (void)app.shell().hide_window(main);
        return;
    case WindowEvent::Kind::Focused:
        if (event.focused) {
            values.KEEP_VISIBLE_UNTIL_MS = 0;
            return;
        }
        // A clock before the epoch reads 0, which never lies after a deadline: the window stays then too.
        if (app.clock().current_time_ms() <= values.KEEP_VISIBLE_UNTIL_MS) {
            return;
        }
        values.LAST_MAIN_HIDE_MS = app.clock().current_time_ms();
        (void)app.shell().hide_window(main);
        return;
    default:
        return;
    }
}

} // namespace brindle
