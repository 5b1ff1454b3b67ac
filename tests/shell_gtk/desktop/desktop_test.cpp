// The real Brindle executable on a private desktop with a window manager and an XEmbed tray: start-up,
// the tray icon and its menu, the page and its bridge, and the refusal to start without a display.

// GoogleTest comes before Xlib, whose None macro would clash with it.
#include <gtest/gtest.h>

#include "support/brindle_process.hpp"
#include "support/process_tree.hpp"
#include "support/wait.hpp"
#include "support/x11_inspect.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace brindle::testing {
namespace {

// The icon's centre, where a user clicks it.
struct Point {
    int x;
    int y;
};

Point centre(const Geometry& g) {
    return {g.x + g.width / 2, g.y + g.height / 2};
}

int click(Point at, int button) {
    return run_program({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click",
                        std::to_string(button)});
}

// Waits until Brindle's windows, its tray icon and both pages are there. Generous: a sanitizer build's
// start with WebKit's processes can take long on a busy machine.
struct Started {
    Window main = 0;
    Window overlay = 0;
    Window icon = 0;
};

constexpr std::chrono::seconds STARTUP_LIMIT{90};

std::optional<Started> wait_started(BrindleProcess& brindle, X11Inspector& x) {
    Started s;
    const bool up = wait_until(
        [&] {
            const auto main = x.brindle_window("main");
            const auto overlay = x.brindle_window("overlay");
            const auto icon = x.tray_icon();
            if (!main || !overlay || !icon || !x.viewable(*icon)) {
                return false;
            }
            s = {*main, *overlay, *icon};
            return true;
        },
        STARTUP_LIMIT);
    if (!up) {
        return std::nullopt;
    }
    // The page's own document, not the empty one a view holds before its first load commits: a listener
    // put into that one would be gone with it.
    for (const char* window : {"main", "overlay"}) {
        if (!wait_until(
                [&] {
                    return brindle.run_js(window, "return location.protocol + document.readyState;") ==
                           "brindle:complete";
                },
                STARTUP_LIMIT)) {
            return std::nullopt;
        }
    }
    return s;
}

TEST(Desktop, WithoutAnX11DisplayBrindleSaysSoAndFails) {
    {
        BrindleProcess brindle(Environment{{"DISPLAY", std::nullopt}});
        const auto code = brindle.wait_exit(std::chrono::seconds(10));
        ASSERT_TRUE(code);
        EXPECT_NE(*code, 0);
        EXPECT_EQ(brindle.standard_error(), "Brindle needs an X11 display (DISPLAY is not set).\n");
    }
    {
        BrindleProcess brindle(Environment{{"DISPLAY", ":9999"}});
        const auto code = brindle.wait_exit(std::chrono::seconds(10));
        ASSERT_TRUE(code);
        EXPECT_NE(*code, 0);
        EXPECT_EQ(brindle.standard_error(), "Brindle needs an X11 display (cannot open display :9999).\n");
    }
}

TEST(Desktop, StartsWithBothWindowsHiddenAndItsIconInTheTray) {
    X11Inspector x;
    BrindleProcess brindle;
    const auto started = wait_started(brindle, x);
    ASSERT_TRUE(started) << brindle.standard_error();
    EXPECT_FALSE(x.viewable(started->main)) << "the setup hook hides the main window";
    EXPECT_FALSE(x.viewable(started->overlay));

    EXPECT_EQ(x.text(started->main, "_NET_WM_NAME"), "Brindle");
    EXPECT_EQ(x.atoms(started->main, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    EXPECT_EQ(x.motif_decorations(started->main), 0U);
    EXPECT_EQ(x.text(started->overlay, "_NET_WM_NAME"), "Brindle");
    EXPECT_EQ(x.atoms(started->overlay, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_UTILITY"});
    EXPECT_EQ(x.motif_decorations(started->overlay), 0U);
    const Geometry overlay = x.geometry(started->overlay);
    EXPECT_EQ(overlay.width, 320);
    EXPECT_EQ(overlay.height, 204);

    // Both windows show Brindle's page from its own scheme.
    EXPECT_EQ(brindle.run_js("main", "return location.href;"), "brindle://app/index.html");
    EXPECT_EQ(brindle.run_js("overlay", "return location.href;"), "brindle://app/index.html?overlay=1");
    EXPECT_FALSE(brindle.wait_exit(std::chrono::milliseconds(0))) << "Brindle ended on its own";
}

// The libraries a process maps, one path per mapping that has one.
std::vector<std::string> mapped_files(pid_t pid) {
    std::vector<std::string> files;
    std::istringstream maps(read_text("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        if (const auto slash = line.find('/'); slash != std::string::npos) {
            files.push_back(line.substr(slash));
        }
    }
    return files;
}

bool maps_gl_driver(pid_t pid) {
    return std::ranges::any_of(mapped_files(pid), [](const std::string& file) {
        return file.find("/dri/") != std::string::npos || file.find("libEGL_mesa") != std::string::npos ||
               file.find("libLLVM") != std::string::npos;
    });
}

// Brindle's pages are drawn by the web process's CPU, so its own process never loads a GL driver; the
// web process does, for the EGL display WebKit requires there.
TEST(Desktop, OnlyTheWebProcessLoadsAGlDriver) {
    X11Inspector x;
    BrindleProcess brindle;
    const auto started = wait_started(brindle, x);
    ASSERT_TRUE(started) << brindle.standard_error();
    EXPECT_EQ(brindle.run_js("main", "return document.readyState;"), "complete");
    std::vector<pid_t> web;
    ASSERT_TRUE(wait_until([&] {
        web = web_processes(brindle.pid());
        return !web.empty() && std::ranges::all_of(web, maps_gl_driver);
    })) << "the web process maps no GL driver, so this machine would not show the difference";
    EXPECT_FALSE(maps_gl_driver(brindle.pid()));
    EXPECT_FALSE(brindle.wait_exit(std::chrono::milliseconds(0))) << "Brindle ended on its own";
}

// The screen edge the tray stands at (scripts/with-desktop --tray-edge); the top unless it says so.
std::string tray_edge() {
    const char* edge = std::getenv("BRINDLE_TEST_TRAY_EDGE");
    return edge != nullptr && *edge != '\0' ? edge : "top";
}

// Whether the window lies beside the icon on the side away from the tray's edge, within `gap` pixels,
// lined up with the icon along the edge, and 8 pixels inside the 1920 x 1080 screen.
bool beside_icon(const Geometry& w, const Geometry& icon, const std::string& edge) {
    constexpr int gap = 12;
    const Point at = centre(icon);
    const bool across = w.x <= at.x && at.x <= w.x + w.width;
    const bool along = std::abs(w.y - icon.y) <= gap || w.y + w.height == 1080 - 8;
    const bool inside = w.x >= 8 && w.y >= 8 && w.x + w.width <= 1920 - 8 && w.y + w.height <= 1080 - 8;
    const int icon_right = icon.x + icon.width;
    const int icon_bottom = icon.y + icon.height;
    if (edge == "bottom") {
        return inside && across && w.y + w.height <= icon.y && w.y + w.height >= icon.y - gap;
    }
    if (edge == "left") {
        return inside && along && w.x >= icon_right && w.x <= icon_right + gap;
    }
    if (edge == "right") {
        return inside && along && w.x + w.width <= icon.x && w.x + w.width >= icon.x - gap;
    }
    return inside && across && w.y >= icon_bottom && w.y <= icon_bottom + gap;
}

TEST(Desktop, TrayPressOpensTheMainWindowAtTheIconAndASecondPressHidesIt) {
    X11Inspector x;
    BrindleProcess brindle;
    const auto started = wait_started(brindle, x);
    ASSERT_TRUE(started) << brindle.standard_error();
    ASSERT_EQ(brindle.run_js("main", R"(
        window.__shown = 0;
        document.addEventListener("brindle:event", (e) => {
            if (JSON.parse(e.detail).event === "brindle://main-window-shown") window.__shown++;
        });
        return true;)"),
              true);

    const Geometry icon = x.geometry(started->icon);
    ASSERT_EQ(click(centre(icon), 1), 0);
    ASSERT_TRUE(wait_until([&] { return x.viewable(started->main); })) << brindle.standard_error();
    // Next to the icon, on the side away from the tray's edge of the screen, whichever edge that is.
    const std::string edge = tray_edge();
    Geometry main;
    const int width = 560;
    EXPECT_TRUE(wait_until([&] {
        main = x.geometry(started->main);
        return beside_icon(main, icon, edge);
    })) << "tray at the "
        << edge << ": window at " << main.x << "," << main.y << " " << main.width << "x" << main.height
        << ", icon at " << icon.x << "," << icon.y << " " << icon.width << "x" << icon.height;
    EXPECT_EQ(main.width, width);
    // Floating above other windows on every desktop while shown; one fixed size for the window manager.
    EXPECT_TRUE(wait_until([&] {
        const auto states = x.atoms(started->main, "_NET_WM_STATE");
        return std::ranges::find(states, "_NET_WM_STATE_ABOVE") != states.end();
    }));
    EXPECT_EQ(x.cardinal(started->main, "_NET_WM_DESKTOP"), 0xFFFFFFFFUL);
    const auto hints = x.normal_hints(started->main);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->min_width, width);
    EXPECT_EQ(hints->max_width, width);
    EXPECT_EQ(hints->min_height, hints->max_height);
    EXPECT_TRUE(wait_until([&] { return brindle.run_js("main", "return window.__shown;") == 1; }))
        << "the page never heard of the showing";

    ASSERT_EQ(click(centre(icon), 1), 0);
    EXPECT_TRUE(wait_until([&] { return !x.viewable(started->main); })) << "a second press leaves it open";
}

// The icon's pixels as they are on the screen now.
std::vector<Screenshot::Pixel> icon_pixels(const Geometry& icon, const std::string& path) {
    std::vector<Screenshot::Pixel> pixels;
    if (const auto shot = take_screenshot(path)) {
        for (int y = icon.y; y < icon.y + icon.height; ++y) {
            for (int x = icon.x; x < icon.x + icon.width; ++x) {
                pixels.push_back(shot->at(x, y));
            }
        }
    }
    return pixels;
}

bool same(const std::vector<Screenshot::Pixel>& a, const std::vector<Screenshot::Pixel>& b) {
    return std::ranges::equal(
        a, b, [](const auto& p, const auto& q) { return p.r == q.r && p.g == q.g && p.b == q.b; });
}

TEST(Desktop, TheIconShowsTheClipCountInItsImage) {
    X11Inspector x;
    BrindleProcess brindle;
    const auto started = wait_started(brindle, x);
    ASSERT_TRUE(started) << brindle.standard_error();
    const Geometry icon = x.geometry(started->icon);
    const std::string dir =
        std::getenv("BRINDLE_TEST_SCREENSHOTS") ? std::getenv("BRINDLE_TEST_SCREENSHOTS") : "/tmp";
    // The count shows once both permissions are in place (the title is the count, then).
    ASSERT_TRUE(
        wait_until([&] { return x.text(started->icon, "_NET_WM_NAME") == "0"; }, std::chrono::seconds(15)))
        << "the icon's title is " << x.text(started->icon, "_NET_WM_NAME").value_or("none");
    std::vector<Screenshot::Pixel> before;
    ASSERT_TRUE(wait_until([&] {
        // Drawn once the tray has shown it: two screenshots in a row agree.
        const auto first = icon_pixels(icon, dir + "/icon-0.png");
        before = icon_pixels(icon, dir + "/icon-0.png");
        return !before.empty() && same(first, before);
    }));

    std::vector<Screenshot::Pixel> after;
    for (const char* text : {"alpha", "beta"}) {
        ASSERT_EQ(
            run_program({"sh", "-c", std::string("printf ") + text + " | xclip -selection clipboard -i"}), 0);
        const std::string count = std::string(text) == "alpha" ? "1" : "2";
        ASSERT_TRUE(wait_until([&] { return x.text(started->icon, "_NET_WM_NAME") == count; }))
            << "no count " << count;
        EXPECT_TRUE(wait_until([&] {
            after = icon_pixels(icon, dir + "/icon-" + count + ".png");
            return !after.empty() && !same(after, before);
        })) << "the icon looks the same with "
            << count << " clips as before";
        before = after;
    }
    // The next test's Brindle starts with an empty history: the clipboard is left without an owner.
    const Window taker = x.create_window(0, 0, 1, 1, 0);
    XSetSelectionOwner(x.display(), XInternAtom(x.display(), "CLIPBOARD", False), taker, CurrentTime);
    x.destroy_window(taker);
}

TEST(Desktop, ASecondStartShowsTheFirstOnesMainWindowAndEndsWithCodeZero) {
    X11Inspector x;
    BrindleProcess first;
    const auto started = wait_started(first, x);
    ASSERT_TRUE(started) << first.standard_error();
    ASSERT_FALSE(x.viewable(started->main));

    BrindleProcess second;
    const auto code = second.wait_exit(std::chrono::seconds(15));
    ASSERT_TRUE(code) << "the second Brindle keeps running";
    EXPECT_EQ(*code, 0) << second.standard_error();
    EXPECT_TRUE(wait_until([&] { return x.viewable(started->main); }))
        << "the first one's window stayed hidden";
    // The second start made no windows of its own; the first one's icon is the only one.
    EXPECT_EQ(x.brindle_window("main"), started->main);
    EXPECT_EQ(x.tray_icon(), started->icon);
    EXPECT_FALSE(first.wait_exit(std::chrono::milliseconds(0))) << "the first Brindle ended";
}

TEST(Desktop, ThePageCallsCommandsAndNoForeignPageCan) {
    X11Inspector x;
    BrindleProcess brindle;
    ASSERT_TRUE(wait_started(brindle, x)) << brindle.standard_error();

    // Brindle's own page rendered its view.
    EXPECT_TRUE(wait_until([&] {
        return brindle.run_js("main", "return !!document.querySelector('.history-section');") == true;
    }));

    auto invoke = [&](const std::string& cmd, const Json& args) {
        return brindle.run_js(
            "main",
            "return await new Promise((resolve) => {"
            "  const id = 900000 + Math.floor(Math.random() * 1000);"
            "  const on = (e) => { const r = JSON.parse(e.detail);"
            "    if (r.id === id) { document.removeEventListener('brindle:reply', on); resolve(r); } };"
            "  document.addEventListener('brindle:reply', on);"
            "  document.dispatchEvent(new CustomEvent('brindle:invoke', { detail: JSON.stringify({ id, "
            "cmd: " +
                Json(cmd).dump() + ", args: " + args.dump() +
                " }) }));"
                "});");
    };
    const Json snapshot = invoke("get_snapshot", Json::object());
    ASSERT_EQ(snapshot["ok"], true) << snapshot.dump();
    EXPECT_TRUE(snapshot["value"]["history"].is_array()) << snapshot.dump();
    EXPECT_EQ(snapshot["value"]["history"].size(), 0U);
    EXPECT_TRUE(snapshot["value"].contains("accessibilityTrusted"));

    const Json refused = invoke("plugin:global-shortcut|register", {{"shortcut", "Ctrl+A"}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"],
              "Brindle refused the command 'plugin:global-shortcut|register': this page may not call it.");
    const Json bad = invoke("remove_history_item", {{"id", 3}});
    EXPECT_EQ(bad["ok"], false);

    // The page's own world has no handler to call directly, and the page cannot leave Brindle's origin.
    EXPECT_EQ(brindle.run_js("main", "return typeof window.webkit?.messageHandlers?.brindle;"), "undefined");
    brindle.run_js("main", "location.href = 'https://example.invalid/'; return null;");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(brindle.run_js("main", "return location.href;"), "brindle://app/index.html");
}

TEST(Desktop, ThePageEndsBrindleThroughTheProcessPlugin) {
    X11Inspector x;
    BrindleProcess brindle;
    ASSERT_TRUE(wait_started(brindle, x)) << brindle.standard_error();
    brindle.run_js("main",
                   "document.dispatchEvent(new CustomEvent('brindle:invoke', { detail: JSON.stringify("
                   "{ id: 1000001, cmd: 'plugin:process|exit', args: { code: 3 } }) })); return null;");
    const auto code = brindle.wait_exit(std::chrono::seconds(15));
    ASSERT_TRUE(code) << "Brindle still runs";
    EXPECT_EQ(*code, 3) << brindle.standard_error();
}

// A restart replaces the process image in place (execv): the web processes of the old image stay children
// of the same pid and end once their connections close. The new image must reap them; before it did, each
// stayed a zombie for as long as Brindle ran.
TEST(Desktop, RestartThroughThePageLeavesNoZombieChildren) {
    X11Inspector x;
    BrindleProcess brindle;
    ASSERT_TRUE(wait_started(brindle, x)) << brindle.standard_error();
    const std::vector<ChildProcess> before = brindle.children();
    ASSERT_FALSE(before.empty()) << "WebKit runs its pages in processes of their own";

    // A mark in the old image's page, which the new image's page does not have.
    ASSERT_EQ(brindle.run_js("main", "window.brindleOldImage = true; return 1;"), 1);
    brindle.run_js("main",
                   "document.dispatchEvent(new CustomEvent('brindle:invoke', { detail: JSON.stringify("
                   "{ id: 1000002, cmd: 'plugin:process|restart', args: {} }) })); return null;");
    // The control connection closes with the old image; the next call reaches the new one.
    ASSERT_TRUE(wait_until(
        [&] { return brindle.run_js("main", "return window.brindleOldImage === undefined;") == true; }, 30s))
        << "Brindle did not restart: " << brindle.standard_error();
    ASSERT_TRUE(wait_started(brindle, x)) << brindle.standard_error();
    ASSERT_FALSE(brindle.wait_exit(0ms)) << brindle.standard_error();

    const auto left_over = [&] {
        std::vector<std::string> found;
        for (const ChildProcess& child : brindle.children()) {
            const bool old =
                std::ranges::any_of(before, [&](const ChildProcess& b) { return b.pid == child.pid; });
            if (old || child.state == 'Z') {
                found.push_back(std::to_string(child.pid) + " " + child.name + " " + child.state);
            }
        }
        return found;
    };
    EXPECT_TRUE(wait_until([&] { return left_over().empty(); }, 20s))
        << "children of the old image, or zombies: " << ::testing::PrintToString(left_over());
}

TEST(Desktop, TrayMenuShowsBrindleAndQuitEndsItWithCodeZero) {
    X11Inspector x;
    BrindleProcess brindle;
    const auto started = wait_started(brindle, x);
    ASSERT_TRUE(started) << brindle.standard_error();
    const Point icon = centre(x.geometry(started->icon));

    // The menu holds "Show Brindle" above "Quit Brindle". GTK lets a menu ignore a click that comes
    // within half a second of the press that opened it, so the click waits that long; a menu that was
    // dismissed all the same is opened again.
    auto choose = [&](bool second, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::optional<Window> menu;
            if (click(icon, 3) != 0 || !wait_until([&] { return (menu = x.popup_menu()).has_value(); })) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            const Geometry g = x.geometry(*menu);
            if (click({g.x + g.width / 2, g.y + (second ? g.height * 3 / 4 : g.height / 4)}, 1) != 0) {
                return false;
            }
            if (wait_until(done, std::chrono::seconds(3))) {
                return true;
            }
            wait_until([&] { return !x.viewable(*menu); }, std::chrono::seconds(2));
        }
        return false;
    };
    EXPECT_TRUE(choose(false, [&] { return x.viewable(started->main); })) << "Show Brindle did not show it";
    EXPECT_TRUE(choose(true, [&] { return brindle.wait_exit(std::chrono::milliseconds(0)).has_value(); }));
    const auto code = brindle.wait_exit(std::chrono::seconds(15));
    ASSERT_TRUE(code) << "Quit Brindle did not end it";
    EXPECT_EQ(*code, 0) << brindle.standard_error();
}

} // namespace
} // namespace brindle::testing
