#include "desktop/desktop_run.hpp"

#include "desktop/single_instance.hpp"

#include "lib/base/app_config.hpp"
#include "lib/base/fatal_error.hpp"
#include "lib/startup.hpp"
#include "lib/window/tray_handlers.hpp"
#include "lib/window/tray_status.hpp"
#include "platform/clock.hpp"
#include "platform/posix/child_process.hpp"
#include "platform/process_hardening.hpp"
#include "platform/x11/x11_platform.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/web_view.hpp"

#include "brindle_page_files.hpp"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace brindle::desktop {

namespace {

[[noreturn]] void no_display(const std::string& why) {
    std::fprintf(stderr, "Brindle needs an X11 display (%s).\n", why.c_str());
    end_process(EXIT_FAILURE);
}

// Brindle is an X11 client; under Wayland it runs through XWayland, so only DISPLAY matters.
void require_x11_display() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        no_display("DISPLAY is not set");
    }
    Display* probe = XOpenDisplay(nullptr);
    if (probe == nullptr) {
        no_display(std::string("cannot open display ") + display);
    }
    XCloseDisplay(probe);
    gdk_set_allowed_backends("x11");
    // GTK's accessibility bridge stays on, so screen readers reach Brindle's windows: the process holds
    // no AT-SPI client of its own (the platform's accessibility helper process reads other carets).
    //
    // Brindle's own windows never draw with GL, but GTK would ask GLX for its visuals when it opens the
    // display, which loads the GL driver (without a GPU, the software one and its compiler): a tenth of a
    // second or more of the start, before the status icon shows or the clipboard is read. Only for GTK's
    // start, where no other thread runs yet, and only when the user has not chosen otherwise; so no program
    // Brindle starts later inherits it.
    const bool gl_chosen_by_user = g_getenv("GDK_GL") != nullptr;
    if (!gl_chosen_by_user) {
        g_setenv("GDK_GL", "disable", TRUE);
    }
    const bool started = gtk_init_check(nullptr, nullptr) == TRUE;
    if (!gl_chosen_by_user) {
        g_unsetenv("GDK_GL");
    }
    if (!started) {
        no_display(std::string("GTK cannot open display ") + display);
    }
}

} // namespace

void run(decltype(gtk::GtkShellOptions::on_windows_created) on_windows_created) {
    // First, before the process holds any clip or starts any other process.
    if (auto hardened = keep_memory_out_of_core_dumps(); !hardened) {
        std::fprintf(stderr, "Brindle could not keep its memory out of core dumps: %s\n",
                     hardened.error().c_str());
    }
    keep_new_files_private();
    // After a restart (the process plug-in's execv) the web processes of the earlier image are still this
    // process's children; they end with it, and nothing else here would ever wait for them.
    posix::reap_inherited_children();
    gtk::prepare_web_environment();
    // Before anything of the toolkit: the plug-ins grab keys and post synthetic input from threads.
    XInitThreads();
    g_set_prgname("brindle");
    require_x11_display();
    gtk::AppConfig config = gtk::make_app_config(WEBSITE_HOST);
    // Before anything of Brindle's own starts: a second start only asks the first one to show itself.
    if (!claim_single_instance(config.identity.bundle_identifier)) {
        end_process(EXIT_SUCCESS);
    }

    auto platform = x11::make_x11_platform();
    if (!platform) {
        std::fprintf(stderr, "Brindle could not start its X11 platform layer: %s\n",
                     platform.error().c_str());
        end_process(EXIT_FAILURE);
    }
    // What the platform cannot use is no reason not to start: the page tells the user what is missing.
    if (const auto& error = (*platform)->accessibility_error()) {
        std::fprintf(stderr, "Brindle accessibility bus unavailable: %s\n", error->c_str());
    }

    gtk::GtkShellOptions options;
    options.config = std::move(config);
    options.page_files = gtk::embedded::app_page_files();
    options.on_windows_created = std::move(on_windows_created);
    const auto shell = gtk::make_gtk_shell(std::move(options));
    // A later start shows the main window as the icon menu's "Show Brindle" does.
    answer_later_starts([shell = shell.get()] {
        return gtk::choose_tray_menu_item(*shell, TRAY_ICON_ID, TRAY_SHOW_ITEM_ID);
    });
    // The shell and the platform are never destroyed: the process ends inside `end_process`.
    const int code = run_with(*shell, (*platform)->platform(), system_clock());
    end_process(code);
}

} // namespace brindle::desktop
