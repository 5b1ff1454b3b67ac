#include "shell/gtk/window_settings.hpp"

#include "shell/gtk/webkit_library.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace brindle::gtk {

namespace {

int points(double value) {
    return static_cast<int>(std::lround(std::max(1.0, value)));
}

Monitor monitor_record(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return Monitor{PhysicalPosition{area.x * scale, area.y * scale},
                   PhysicalSize{static_cast<std::uint32_t>(std::max(0, area.width * scale)),
                                static_cast<std::uint32_t>(std::max(0, area.height * scale))},
                   static_cast<double>(scale)};
}

// Where a hidden window is to appear. Window managers place a window anew each time it is mapped (openbox
// does), so a window is moved once more as soon as it is mapped: to the position Brindle asked for while
// it was hidden, or else to where its X window was while no window manager held it. That is where it was
// last shown, or where the platform's window behaviour moved it meanwhile over its own X connection,
// which GTK knows nothing of and whose move the window manager carries out in its own time. A window
// never shown and never moved keeps the window manager's first placement.
struct Position {
    int x;
    int y;
};

struct Placement {
    std::optional<Position> asked;     // logical, from move_shell_window while hidden
    std::optional<Position> unmanaged; // physical, of the X window while it was a child of the root
    bool is_unmanaged = true;
};

constexpr const char* PLACEMENT = "brindle-placement";

Placement& placement_of(GtkWidget* widget) {
    return *static_cast<Placement*>(g_object_get_data(G_OBJECT(widget), PLACEMENT));
}

// Watches the X window's own structure events: a window the window manager does not hold is a child of
// the root, and its configure events give its position there.
GdkFilterReturn track_unmanaged_position(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* placement = static_cast<Placement*>(data);
    const auto* event = static_cast<const XEvent*>(native);
    switch (event->type) {
    case ReparentNotify:
        placement->is_unmanaged = event->xreparent.parent == DefaultRootWindow(event->xreparent.display);
        if (placement->is_unmanaged) {
            placement->unmanaged = Position{event->xreparent.x, event->xreparent.y};
        }
        break;
    case ConfigureNotify:
        if (placement->is_unmanaged && event->xconfigure.send_event == False) {
            placement->unmanaged = Position{event->xconfigure.x, event->xconfigure.y};
        }
        break;
    default:
        break;
    }
    return GDK_FILTER_CONTINUE;
}

void on_realize(GtkWidget* widget, gpointer) {
    gdk_window_add_filter(gtk_widget_get_window(widget), track_unmanaged_position, &placement_of(widget));
}

gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer) {
    Placement& placement = placement_of(widget);
    std::optional<Position> target = placement.asked;
    if (!target && placement.unmanaged) {
        const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
        target = Position{placement.unmanaged->x / scale, placement.unmanaged->y / scale};
    }
    placement.asked.reset();
    placement.unmanaged.reset();
    if (target) {
        gtk_window_move(GTK_WINDOW(widget), target->x, target->y);
    }
    return FALSE;
}

// The size limits the window manager is told. A window the user may not resize gets one fixed size (its
// minimum and maximum both), kept by Brindle's own resizes; GTK's own non-resizable mode is not used,
// because it ignores resizes asked for while the window is hidden.
void apply_size_hints(GtkWindow* window, const WindowConfig& config, LogicalSize size) {
    GdkGeometry hints{};
    int mask = 0;
    if (!config.resizable) {
        hints.min_width = hints.max_width = points(size.width);
        hints.min_height = hints.max_height = points(size.height);
        mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
    } else {
        if (config.min_size) {
            hints.min_width = points(config.min_size->width);
            hints.min_height = points(config.min_size->height);
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (config.max_size) {
            hints.max_width = points(config.max_size->width);
            hints.max_height = points(config.max_size->height);
            mask |= GDK_HINT_MAX_SIZE;
        }
    }
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

} // namespace

GtkWidget* create_shell_window(const WindowConfig& config, bool* rgba) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, config.title.c_str());
    // The role tells the two windows apart for the window manager and for tests.
    gtk_window_set_role(window, config.label.c_str());
    gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(window, config.closable ? TRUE : FALSE);
    gtk_window_set_default_size(window, points(config.size.width), points(config.size.height));
    apply_size_hints(window, config, config.size);
    gtk_window_set_keep_above(window, config.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(window, config.always_on_bottom ? TRUE : FALSE);
    if (config.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, config.focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, config.focusable && config.focused ? TRUE : FALSE);
    if (!config.focusable) {
        // A window that never takes the focus is a floating tool window to the window manager.
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    if (config.centred) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (config.fullscreen) {
        gtk_window_fullscreen(window);
    }
    if (config.maximized) {
        gtk_window_maximize(window);
    }
    // The window-manager shadow, link previews, content protection, the hidden title and accepting the
    // first click are macOS window traits with no X11 counterpart: an undecorated X11 window has no
    // shadow unless a compositor draws one, and the rest does not exist here.
    g_object_set_data_full(G_OBJECT(widget), PLACEMENT, new Placement{},
                           [](gpointer data) { delete static_cast<Placement*>(data); });
    g_signal_connect(widget, "realize", G_CALLBACK(on_realize), nullptr);
    g_signal_connect(widget, "map-event", G_CALLBACK(on_map), nullptr);
    *rgba = false;
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(widget);
        GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        if (visual != nullptr && gdk_screen_is_composited(screen)) {
            gtk_widget_set_visual(widget, visual);
            gtk_widget_set_app_paintable(widget, TRUE);
            *rgba = true;
        }
    }
    return widget;
}

void attach_web_view(GtkWindow* window, WebKitWebView* view, const WindowConfig& config) {
    if (!config.drag_drop) {
        gtk_drag_dest_unset(GTK_WIDGET(view));
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
}

void apply_page_background(WebKitWebView* view, const WindowConfig& config, bool rgba) {
    const bool see_through = config.transparent && rgba && gdk_screen_is_composited(gdk_screen_get_default());
    const GdkRGBA colour{1, 1, 1, see_through ? 0.0 : 1.0};
    webkit().webkit_web_view_set_background_color(view, &colour);
}

void show_shell_window(GtkWindow* window) {
    if (gtk_window_get_accept_focus(window)) {
        gtk_window_present(window);
    } else {
        gtk_widget_show(GTK_WIDGET(window));
    }
}

ShellResult resize_shell_window(GtkWindow* window, const WindowConfig& config, LogicalSize size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0) {
        return std::unexpected("Brindle cannot size a window to " + std::to_string(size.width) + " x " +
                               std::to_string(size.height) + ".");
    }
    int width = points(size.width);
    int height = points(size.height);
    if (config.min_size) {
        width = std::max(width, points(config.min_size->width));
        height = std::max(height, points(config.min_size->height));
    }
    apply_size_hints(window, config, LogicalSize{static_cast<double>(width), static_cast<double>(height)});
    gtk_window_resize(window, width, height);
    return {};
}

void move_shell_window(GtkWindow* window, PhysicalPosition position) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    const Position logical{position.x / scale, position.y / scale};
    gtk_window_move(window, logical.x, logical.y);
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
        placement_of(GTK_WIDGET(window)).asked = logical;
    }
}

PhysicalSize shell_window_outer_size(GtkWindow* window) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
    int width = 0;
    int height = 0;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        width = frame.width;
        height = frame.height;
    } else {
        gtk_window_get_size(window, &width, &height);
    }
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                        static_cast<std::uint32_t>(std::max(0, height * scale))};
}

ShellResult set_shell_window_click_through(GtkWindow* window, bool ignore) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk == nullptr) {
        return std::unexpected("the window has no native window yet");
    }
    if (ignore) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
    return {};
}

std::optional<Monitor> current_monitor_of(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk == nullptr) {
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    return monitor != nullptr ? std::optional(monitor_record(monitor)) : std::nullopt;
}

std::optional<Monitor> primary_monitor() {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    return monitor != nullptr ? std::optional(monitor_record(monitor)) : std::nullopt;
}

std::vector<Monitor> available_monitors() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
            monitors.push_back(monitor_record(monitor));
        }
    }
    return monitors;
}

} // namespace brindle::gtk
