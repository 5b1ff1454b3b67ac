#pragma once
// The status-bar icon on X11: a GtkStatusIcon, which embeds itself into the desktop's XEmbed tray (the
// system tray protocol) and waits for one to appear when there is none. A left press reports the
// pointer's root position and the icon's geometry, read at press time; a right click opens the menu.
// Main thread only.

#include "shell/shell.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using GdkPixbuf = struct _GdkPixbuf;

namespace brindle::gtk {

class TrayIcon {
  public:
    // The menu and both handlers are taken from `config`; an image that cannot be shown is dropped.
    explicit TrayIcon(TrayIconConfig config);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    [[nodiscard]] const std::string& id() const { return id_; }
    ShellResult set_image(const Image& image);
    // XEmbed trays show no text beside an icon, so a title (the clip count) is drawn into the image as a
    // badge, at the size the tray gives the icon; it also names the icon for the tray.
    void set_title(const std::optional<std::string>& title);
    void set_tooltip(const std::string& tooltip);
    // Reports the menu item `id` as chosen, as a click on it does.
    void choose(std::string_view id);
    // Draws the image with its badge again (at a new size, or with a new image or title).
    void redraw();
    // Whether the tray has taken the icon in.
    [[nodiscard]] bool embedded() const;

    // What the icon's signal handlers reach; defined in the source.
    struct Signals;

  private:
    std::string id_;
    std::unique_ptr<Signals> signals_;
    // What the icon shows now. Every snapshot sets all three again; setting what is already shown would
    // redraw the embedded icon and send its properties to the X server for nothing.
    std::optional<Image> shown_image_;
    std::optional<std::optional<std::string>> shown_title_;
    std::optional<std::string> shown_tooltip_;
};

// A pixbuf holding a copy of the image, or null when the image is not a consistent RGBA image.
GdkPixbuf* pixbuf_from_image(const Image& image);

// Decodes PNG (or any format gdk-pixbuf reads) into 8-bit RGBA. Safe on any thread.
std::expected<Image, std::string> decode_image(const std::uint8_t* data, std::size_t size);

} // namespace brindle::gtk
