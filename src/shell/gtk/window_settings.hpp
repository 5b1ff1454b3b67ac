#pragma once
// Brindle's windows as GTK top-levels: the configuration's settings mapped to GTK and the window manager
// hints of X11, and the window operations the core asks for, in physical pixels where the interface
// says so. Main thread only.

#include "shell/gtk/app_config.hpp"
#include "shell/shell.hpp"

#include <optional>
#include <vector>

using GtkWidget = struct _GtkWidget;
using GtkWindow = struct _GtkWindow;
using WebKitWebView = struct _WebKitWebView;

namespace brindle::gtk {

// A hidden top-level with the window settings of `config`. A transparent window gets the screen's RGBA
// visual when a compositor runs; `rgba` tells whether it did.
GtkWidget* create_shell_window(const WindowConfig& config, bool* rgba);

// Puts the view into the window, with the page settings of `config` (drag and drop).
void attach_web_view(GtkWindow* window, WebKitWebView* view, const WindowConfig& config);

// A transparent window shows the desktop through the page where a compositor blends it; without one (or
// without an RGBA visual) transparent pixels would come out black, so the page gets an opaque white
// background instead.
void apply_page_background(WebKitWebView* view, const WindowConfig& config, bool rgba);

// Shows the window; a window that takes the focus is also raised and focused.
void show_shell_window(GtkWindow* window);

// Sizes the window in logical points, never below the configured minimum.
ShellResult resize_shell_window(GtkWindow* window, const WindowConfig& config, LogicalSize size);

// Moves the window's outer top-left corner to a physical position.
void move_shell_window(GtkWindow* window, PhysicalPosition position);

PhysicalSize shell_window_outer_size(GtkWindow* window);

// Lets pointer events through the window (an empty input shape) or not.
ShellResult set_shell_window_click_through(GtkWindow* window, bool ignore);

std::optional<Monitor> current_monitor_of(GtkWindow* window);
std::optional<Monitor> primary_monitor();
std::vector<Monitor> available_monitors();

} // namespace brindle::gtk
