// The shell tests' program: GTK's main loop on the main thread, the tests on a thread of their own.
// Runs on a private desktop (scripts/with-desktop).

// GoogleTest comes before Xlib, whose None macro would clash with it.
#include <gtest/gtest.h>

#include "in_process/test_shell.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/wait.hpp"

#include "brindle_test_page.hpp"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    XInitThreads();
    // Brindle's windows carry its program name in WM_CLASS, and the tests find them by it.
    g_set_prgname("brindle");
    gdk_set_allowed_backends("x11");
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        std::fputs("The shell tests need an X display: run them through scripts/with-desktop.\n", stderr);
        return EXIT_FAILURE;
    }
    using namespace brindle;
    gtk::GtkShellOptions options;
    options.config = gtk::make_app_config("brindle.app");
    options.page_files = gtk::embedded::test_page_files();
    const auto shell = gtk::make_gtk_shell(std::move(options));
    brindle::testing::TestShell& fixture = brindle::testing::TestShell::get();
    fixture.create(*shell);
    shell->register_plugin(Plugin::GlobalShortcut);
    shell->register_plugin(Plugin::Dialog);
    shell->register_plugin(Plugin::Process);

    std::promise<void> ready;
    shell->set_setup_hook([&ready, &shell]() -> ShellResult {
        // Before the pages exist, as Brindle's own hook starts threads that may send a snapshot at once
        // (bridge_test.cpp looks for it).
        if (auto sent = shell->emit_app_event("brindle://snapshot", R"({"before_pages":true})"); !sent) {
            return sent;
        }
        ready.set_value();
        return {};
    });
    if (auto context = shell->create_app_context(); !context) {
        std::fprintf(stderr, "create_app_context: %s\n", context.error().c_str());
        return EXIT_FAILURE;
    }
    if (auto built = shell->build_app(); !built) {
        std::fprintf(stderr, "build_app: %s\n", built.error().c_str());
        return EXIT_FAILURE;
    }

    std::thread tests([&] {
        ready.get_future().wait();
        int result = EXIT_FAILURE;
        // Generous: the first page load starts WebKit's processes, which a busy machine can take long over.
        const bool pages = brindle::testing::wait_until(
            [&] {
                return fixture.run_js("main", "return window.__ready === true") == true &&
                       fixture.run_js("overlay", "return window.__ready === true") == true;
            },
            std::chrono::seconds(90));
        if (!pages) {
            std::fputs("The test page did not load in both windows.\n", stderr);
        } else {
            result = RUN_ALL_TESTS();
        }
        shell->exit_app(result);
    });
    const int code = shell->run_app();
    tests.join();
    std::fflush(stdout);
    std::fflush(stderr);
    // GTK and WebKit are left as they are: the process ends here.
    std::_Exit(code);
}
