/*
 * Shows a status icon in an XEmbed tray and passes its clicks and menu choices to the owner's
 * callbacks. The GTK signal handlers reach their state through a heap Signals record whose address
 * stays fixed for the icon's life; menu items carry that address and their id as object data.
 * TrayIcon keeps the last image, title and tooltip it showed, skips updates equal to them, and
 * redraws the icon from the stored image whenever the title or the tray's size changes, drawing
 * the title as a badge. pixbuf_from_image and decode_image convert between Image's packed RGBA
 * bytes and GdkPixbuf.
 */
#include "shell/gtk/tray_icon.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// GtkStatusIcon is deprecated in GTK 3 in favour of desktop-specific tray protocols, but it is the one
// widget that speaks XEmbed, which the tray hosts of plain X11 desktops use.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace brindle::gtk {

// Shared by the signal handlers below and by TrayIcon's methods; it holds one reference each to
// the icon and the menu.
struct TrayIcon::Signals {
    GtkStatusIcon* icon = nullptr;
    GtkWidget* menu = nullptr;
    bool menu_on_left_click = false;
    bool menu_on_right_click = true;
    std::function<void(const std::string&)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
    // Each id sits in its own allocation, so the pointer stored on a menu item stays valid when
    // the vector grows.
    std::vector<std::unique_ptr<std::string>> item_ids;
};

namespace {

using Signals = TrayIcon::Signals;

// Builds one TrayIconEvent from a GDK button event and hands it to on_icon_event; buttons other
// than the first three are dropped without a report.
void report(Signals* s, TrayIconEvent::Kind kind, MouseButtonState state, const GdkEventButton* event) {
    if (!s->on_icon_event) {
        return;
    }
    TrayIconEvent out;
    out.kind = kind;
    switch (event->button) {
    case 1:
        out.button = MouseButton::Left;
        break;
    case 2:
        out.button = MouseButton::Middle;
        break;
    case 3:
        out.button = MouseButton::Right;
        break;
    default:
        return;
    }
    out.button_state = state;
    const int scale = event->window != nullptr ? gdk_window_get_scale_factor(event->window) : 1;
    // Root coordinates are logical: at scale factor 2 a click at x_root 100 is reported at 200
    // physical pixels.
    out.pointer = PhysicalPoint{event->x_root * scale, event->y_root * scale};
    // The geometry is read now, not cached: it is meaningful only once the icon is embedded, and it
    // changes when the tray moves or re-lays out its icons.
    GdkRectangle area{static_cast<int>(event->x_root), static_cast<int>(event->y_root), 0, 0};
    // Without geometry from the tray, the area stays at the pointer position with zero size.
    if (gtk_status_icon_is_embedded(s->icon)) {
        GdkScreen* screen = nullptr;
        GtkOrientation orientation{};
        GdkRectangle found{};
        if (gtk_status_icon_get_geometry(s->icon, &screen, &found, &orientation)) {
            area = found;
        }
    }
    out.icon_position = LogicalPosition{static_cast<double>(area.x), static_cast<double>(area.y)};
    out.icon_size = LogicalSize{static_cast<double>(area.width), static_cast<double>(area.height)};
    s->on_icon_event(out);
}

gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* s = static_cast<Signals*>(data);
    // GDK sends a plain press for each of a double click's two presses before the 2-button press,
    // so a double click reports two Down clicks and then one DoubleClick.
    if (event->type == GDK_BUTTON_PRESS) {
        report(s, TrayIconEvent::Kind::Click, MouseButtonState::Down, event);
    } else if (event->type == GDK_2BUTTON_PRESS) {
        report(s, TrayIconEvent::Kind::DoubleClick, MouseButtonState::Down, event);
    }
    // Not handled here, so the icon goes on to "activate" or "popup-menu".
    return FALSE;
}

gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    // Every release is a Click Up, also the one that ends a double click.
    report(static_cast<Signals*>(data), TrayIconEvent::Kind::Click, MouseButtonState::Up, event);
    return FALSE;
}

void pop_up(Signals* s, guint button, guint32 time) {
    if (s->menu != nullptr) {
        // GTK's positioning function places the menu next to the icon, which it takes as its data.
        gtk_menu_popup(GTK_MENU(s->menu), nullptr, nullptr, gtk_status_icon_position_menu, s->icon, button,
                       time);
    }
}

// The popup-menu signal, the tray's request for a context menu, opens the menu only when
// right-click menus are configured.
void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer data) {
    auto* s = static_cast<Signals*>(data);
    if (s->menu_on_right_click) {
        pop_up(s, button, time);
    }
}

void on_activate(GtkStatusIcon*, gpointer data) {
    auto* s = static_cast<Signals*>(data);
    if (s->menu_on_left_click) {
        // activate carries no button or time, so the popup uses button 1 and the time of the event
        // being handled.
        pop_up(s, 1, gtk_get_current_event_time());
    }
}

void on_item_activate(GtkMenuItem* item, gpointer) {
    // The tray and the id come from the item's object data, set in the constructor, rather than
    // from the handler's data, which is null.
    auto* s = static_cast<Signals*>(g_object_get_data(G_OBJECT(item), "brindle-tray"));
    const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), "brindle-item-id"));
    if (s != nullptr && id != nullptr && s->on_menu_event) {
        s->on_menu_event(*id);
    }
}

// Releases the copy pixbuf_from_image made, once the pixbuf is finalised.
void free_pixels(guchar* pixels, gpointer) {
    g_free(pixels);
}

// XEmbed trays draw no text beside an icon, so the title goes into the image: `image` scaled to the
// tray's `size`, with the title in white on a dark, rounded badge at its top right (where the attention
// image has its mark; that image never comes with a title). The caller owns the result.
GdkPixbuf* badged(GdkPixbuf* image, int size, const std::string& title) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_BILINEAR);
    gdk_cairo_set_source_pixbuf(cr, scaled, 0, 0);
    cairo_paint(cr);
    g_object_unref(scaled);

    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    // For a 24-pixel icon the badge is 13 pixels tall with a 10.4-point font; its width grows with
    // the text from 13 up to the full 24, and it sits flush right.
    const double height = std::round(size * 0.55);
    cairo_set_font_size(cr, height * 0.8);
    cairo_text_extents_t text{};
    cairo_text_extents(cr, title.c_str(), &text);
    const double width = std::min(static_cast<double>(size), std::max(height, text.x_advance + height * 0.4));
    const double left = size - width;
    const double radius = height / 2;
    cairo_new_sub_path(cr);
    // Two half circles joined by the path's straight edges make a pill shape.
    cairo_arc(cr, left + width - radius, radius, radius, -G_PI / 2, G_PI / 2);
    cairo_arc(cr, left + radius, radius, radius, G_PI / 2, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
    // The fill keeps the path, so the white outline follows the same pill.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Centred in the badge by the text's ink, whatever the font's metrics.
    cairo_move_to(cr, left + (width - text.width) / 2 - text.x_bearing,
                  radius - (text.y_bearing + text.height / 2));
    cairo_show_text(cr, title.c_str());

    cairo_destroy(cr);
    // Pending drawing is flushed before GDK reads the surface's pixels.
    cairo_surface_flush(surface);
    GdkPixbuf* result = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return result;
}

gboolean on_size_changed(GtkStatusIcon*, gint, gpointer data) {
    static_cast<TrayIcon*>(data)->redraw();
    return TRUE; // the image is drawn at the new size here, so GTK need not scale it
}

} // namespace

GdkPixbuf* pixbuf_from_image(const Image& image) {
    // A 16 x 16 image needs exactly 1024 bytes; any other length, a zero side or a side over 4096
    // gives null.
    const std::size_t expected = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
        image.rgba.size() != expected) {
        return nullptr;
    }
    // The pixbuf gets its own copy of the bytes, freed by free_pixels, so the Image may change or
    // go away afterwards.
    auto* pixels = static_cast<guchar*>(g_memdup2(image.rgba.data(), expected));
    return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                    static_cast<int>(image.height), static_cast<int>(image.width * 4),
                                    free_pixels, nullptr);
}

// Feeds the whole buffer to a GDK pixbuf loader and copies the decoded image out as 8-bit RGBA
// rows without padding.
std::expected<Image, std::string> decode_image(const std::uint8_t* data, std::size_t size) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool loaded = gdk_pixbuf_loader_write(loader, data, size, &error) == TRUE &&
                        gdk_pixbuf_loader_close(loader, &error) == TRUE;
    if (!loaded) {
        std::string text = error != nullptr ? error->message : "unknown image format";
        g_clear_error(&error);
        // After a failed write the loader is closed again, ignoring errors, before it is released.
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return std::unexpected("Brindle could not decode an image: " + text);
    }
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
    // Adding an alpha channel gives every format four bytes per pixel; FALSE turns no colour
    // transparent.
    GdkPixbuf* rgba = decoded != nullptr ? gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0) : nullptr;
    g_object_unref(loader);
    if (rgba == nullptr || gdk_pixbuf_get_bits_per_sample(rgba) != 8) {
        if (rgba != nullptr) {
            g_object_unref(rgba);
        }
        return std::unexpected("Brindle could not decode an image: no 8-bit image in it");
    }
    Image image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    // Each row is copied on its own because a pixbuf's rowstride may exceed width times four.
    for (std::uint32_t row = 0; row < image.height; ++row) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(row) * image.width * 4,
                    pixels + static_cast<std::size_t>(row) * stride,
                    static_cast<std::size_t>(image.width) * 4);
    }
    g_object_unref(rgba);
    return image;
}

TrayIcon::TrayIcon(TrayIconConfig config) : id_(std::move(config.id)), signals_(std::make_unique<Signals>()) {
    Signals& s = *signals_;
    s.menu_on_left_click = config.menu_on_left_click;
    s.menu_on_right_click = config.menu_on_right_click;
    s.on_menu_event = std::move(config.on_menu_event);
    s.on_icon_event = std::move(config.on_icon_event);
    // The icon exists before set_image runs, so redraw has a status icon to draw into; an image
    // that cannot be shown is skipped without error and the icon stays blank.
    s.icon = gtk_status_icon_new();
    // Whether the image is drawn as a template (tinted by the system) means nothing to an XEmbed tray:
    // icons are always shown in their own colours.
    if (config.image) {
        (void)set_image(*config.image);
    }
    gtk_status_icon_set_tooltip_text(s.icon, config.tooltip.c_str());
    shown_tooltip_ = config.tooltip;
    gtk_status_icon_set_name(s.icon, "brindle");

    if (!config.menu.items.empty()) {
        s.menu = gtk_menu_new();
        // Taking ownership of the floating menu keeps it alive while unattached; the destructor
        // both destroys it and drops this reference.
        g_object_ref_sink(s.menu);
        for (const MenuItem& item : config.menu.items) {
            GtkWidget* widget = gtk_menu_item_new_with_label(item.caption.c_str());
            gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
            s.item_ids.push_back(std::make_unique<std::string>(item.id));
            g_object_set_data(G_OBJECT(widget), "brindle-item-id", s.item_ids.back().get());
            g_object_set_data(G_OBJECT(widget), "brindle-tray", &s);
            g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), nullptr);
            gtk_menu_shell_append(GTK_MENU_SHELL(s.menu), widget);
        }
        gtk_widget_show_all(s.menu);
    }
    g_signal_connect(s.icon, "button-press-event", G_CALLBACK(on_button_press), &s);
    g_signal_connect(s.icon, "button-release-event", G_CALLBACK(on_button_release), &s);
    g_signal_connect(s.icon, "popup-menu", G_CALLBACK(on_popup_menu), &s);
    g_signal_connect(s.icon, "activate", G_CALLBACK(on_activate), &s);
    // size-changed gets the TrayIcon itself, since redraw is a member; the other handlers get the
    // Signals record.
    g_signal_connect(s.icon, "size-changed", G_CALLBACK(on_size_changed), this);
    gtk_status_icon_set_visible(s.icon, TRUE);
}

TrayIcon::~TrayIcon() {
    g_signal_handlers_disconnect_by_data(signals_->icon, signals_.get());
    gtk_status_icon_set_visible(signals_->icon, FALSE);
    g_object_unref(signals_->icon);
    if (signals_->menu != nullptr) {
        gtk_widget_destroy(signals_->menu);
        g_object_unref(signals_->menu);
    }
}

ShellResult TrayIcon::set_image(const Image& image) {
    // An identical image is a no-op, so a repeated update neither rebuilds a pixbuf nor redraws.
    if (shown_image_ && shown_image_->width == image.width && shown_image_->height == image.height &&
        shown_image_->rgba == image.rgba) {
        return {};
    }
    // Built only to check that the image can be shown; redraw builds its own from the stored copy.
    GdkPixbuf* pixbuf = pixbuf_from_image(image);
    if (pixbuf == nullptr) {
        return std::unexpected("Brindle cannot show an image of " + std::to_string(image.width) + " x " +
                               std::to_string(image.height) + " pixels in the status bar.");
    }
    g_object_unref(pixbuf);
    shown_image_ = image;
    redraw();
    return {};
}

void TrayIcon::set_title(const std::optional<std::string>& title) {
    if (shown_title_ == title) {
        return;
    }
    gtk_status_icon_set_title(signals_->icon, title ? title->c_str() : "");
    shown_title_ = title;
    // The badge shows the title, so the image is drawn again.
    redraw();
}

// Fires the menu callback as a click on the item with `id` would, without checking that such an
// item exists.
void TrayIcon::choose(std::string_view id) {
    if (signals_->on_menu_event) {
        signals_->on_menu_event(std::string(id));
    }
}

// Starts each time from the stored unscaled image, so an old badge never stays under a new one.
void TrayIcon::redraw() {
    if (!shown_image_) {
        return;
    }
    GdkPixbuf* image = pixbuf_from_image(*shown_image_);
    if (image == nullptr) {
        return;
    }
    const std::optional<std::string> title = shown_title_.value_or(std::nullopt);
    // The size the tray gives the icon; 0 before it is embedded, when the badge waits for "size-changed".
    const int size =
        gtk_status_icon_is_embedded(signals_->icon) ? gtk_status_icon_get_size(signals_->icon) : 0;
    // No title, an empty title or a tray size not yet known shows the plain image.
    if (title && !title->empty() && size > 0) {
        GdkPixbuf* drawn = badged(image, size, *title);
        g_object_unref(image);
        image = drawn;
    }
    // badged gives null when GDK cannot read the surface, and then the icon keeps what it showed
    // before.
    if (image != nullptr) {
        gtk_status_icon_set_from_pixbuf(signals_->icon, image);
        g_object_unref(image);
    }
}

bool TrayIcon::embedded() const {
    return gtk_status_icon_is_embedded(signals_->icon) == TRUE;
}

void TrayIcon::set_tooltip(const std::string& tooltip) {
    if (shown_tooltip_ == tooltip) {
        return;
    }
    gtk_status_icon_set_tooltip_text(signals_->icon, tooltip.c_str());
    shown_tooltip_ = tooltip;
}

} // namespace brindle::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
