#include "desktop/desktop_run.hpp"

#include "desktop/unavailable_platform.hpp"
#include "lib/app_config.hpp"
#include "lib/startup.hpp"
#include "shell/gtk/gtk_shell.hpp"

#include "brindle_page_files.hpp"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brindle::desktop {

namespace {

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // No static destructors: Brindle's own threads may still be running and use what they would free.
    std::_Exit(code);
}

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
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        no_display(std::string("GTK cannot open display ") + display);
    }
}

} // namespace

void run() {
    // Before anything of the toolkit: the plug-ins grab keys and post synthetic input from threads.
    XInitThreads();
    g_set_prgname("brindle");
    require_x11_display();

    gtk::GtkShellOptions options;
    options.config = gtk::make_app_config(WEBSITE_HOST);
    options.page_files = gtk::embedded::app_page_files();
    const auto shell = gtk::make_gtk_shell(std::move(options));
    const int code = run_with(*shell, unavailable_platform(), system_clock());
    end_process(code);
}

} // namespace brindle::desktop
