// The rest of the platform on a real desktop (panel hints with openbox as the window manager, screens,
// the settings programs, the permissions), and the whole platform without an X server.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "platform/x11/desktop_settings.hpp"
#include "platform/x11/x11_platform.hpp"
#include "x11_clients.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle::x11 {
namespace {

using testing::eventually;
using testing::run;

// Reads up to 64 items of the named property, requested with the given type, into a vector. It
// returns an empty vector when the call fails or no data comes back, so tests can check absence
// with empty(). The Xlib buffer is freed whenever one was returned.
std::vector<long> property(Display* display, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual,
                           &format, &items, &after, &data) == Success &&
        data != nullptr) {
        const auto* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + items);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

bool has_atom(Display* display, const std::vector<long>& atoms, const char* name) {
    // Passing False interns the name if it is not yet known, so an atom always comes back to
    // compare. A name no window has used then simply matches nothing.
    const auto atom = static_cast<long>(XInternAtom(display, name, False));
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// Xlib hands out 32-bit items as longs, sign-extended.
bool on_all_desktops(Display* display, Window window) {
    const auto desktop = property(display, window, "_NET_WM_DESKTOP", XA_CARDINAL);
    // The EWMH value for every desktop is 0xFFFFFFFF, which arrives as -1. Masking to 32 bits
    // turns -1 back into 0xFFFFFFFF before the comparison.
    return desktop.size() == 1 && (static_cast<unsigned long>(desktop[0]) & 0xFFFFFFFF) == 0xFFFFFFFF;
}

class X11PlatformTest : public ::testing::Test {
  protected:
    // ASSERT in SetUp ends the test before its body runs. A failed platform or a missing X server
    // therefore stops here and does not crash later.
    void SetUp() override {
        auto made = make_x11_platform();
        ASSERT_TRUE(made) << made.error();
        platform_ = std::move(*made);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    // display_ stays null when XOpenDisplay failed in SetUp, so it is only closed if it was
    // opened.
    void TearDown() override {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    // A window of the test's own, as the shell makes one: with or without the focus.
    Window make_window(bool accepts_focus) {
        const Window window =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 300, 300, 240, 120, 0, 0, 0);
        // With input False and WM_TAKE_FOCUS listed, the window asks for no focus on its own while
        // still offering focus by message. The panel tests check that make_floating_panel changes
        // exactly this pair.
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = accepts_focus ? True : False;
        XSetWMHints(display_, window, &hints);
        Atom protocols[] = {XInternAtom(display_, "WM_DELETE_WINDOW", False),
                            XInternAtom(display_, "WM_TAKE_FOCUS", False)};
        XSetWMProtocols(display_, window, protocols, 2);
        // Flushes the hints and protocols to the server before the platform inspects the window.
        XSync(display_, False);
        return window;
    }

    std::unique_ptr<X11Platform> platform_;
    Display* display_ = nullptr;
};

TEST_F(X11PlatformTest, APanelFloatsOnEveryDesktopAndNeverTakesTheFocus) {
    testing::KeyTarget target;
    // The KeyTarget holds the focus first, so the end of the test can show the panel did not take
    // it.
    ASSERT_TRUE(target.focused());
    NativeWindowBehavior& native = *platform_->platform().native_window;
    const Window panel = make_window(false);
    ASSERT_EQ(native.make_floating_panel({NativeView::Kind::X11Window, panel}), PanelResult::Applied);

    // A panel is typed as a utility window, and that type is its only entry.
    EXPECT_EQ(
        property(display_, panel, "_NET_WM_WINDOW_TYPE", XA_ATOM),
        std::vector<long>{static_cast<long>(XInternAtom(display_, "_NET_WM_WINDOW_TYPE_UTILITY", False))});
    const auto states = property(display_, panel, "_NET_WM_STATE", XA_ATOM);
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_TRUE(has_atom(display_, states, state)) << state;
    }
    EXPECT_TRUE(on_all_desktops(display_, panel));
    // A user time of 0 asks the window manager not to focus the window when it is mapped. A window
    // that does not accept focus gets this and loses WM_TAKE_FOCUS.
    EXPECT_EQ(property(display_, panel, "_NET_WM_USER_TIME", XA_CARDINAL), std::vector<long>{0});
    EXPECT_FALSE(has_atom(display_, property(display_, panel, "WM_PROTOCOLS", XA_ATOM), "WM_TAKE_FOCUS"));

    // The window manager keeps the states once the panel is shown, and the focus stays where it was.
    XMapWindow(display_, panel);
    XSync(display_, False);
    // Waits for the window manager to map the window, because the states are applied again only
    // once it is shown.
    ASSERT_TRUE(eventually([&] {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, panel, &attributes);
        return attributes.map_state == IsViewable;
    }));
    EXPECT_EQ(native.make_floating_panel({NativeView::Kind::X11Window, panel}), PanelResult::Applied);
    native.order_front_regardless({panel});
    // Gives the window manager time to act on the raise and on any state change before they are
    // read back.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto shown = property(display_, panel, "_NET_WM_STATE", XA_ATOM);
    EXPECT_TRUE(has_atom(display_, shown, "_NET_WM_STATE_ABOVE"));
    // openbox has no sticky state; it keeps the window on all desktops through its desktop number.
    EXPECT_TRUE(on_all_desktops(display_, panel));
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    EXPECT_EQ(focus, target.window());
    XDestroyWindow(display_, panel);
}

TEST_F(X11PlatformTest, APanelThatTakesTypingKeepsItsFocusModel) {
    NativeWindowBehavior& native = *platform_->platform().native_window;
    const Window main = make_window(true);
    ASSERT_EQ(native.make_floating_panel({NativeView::Kind::X11Window, main}), PanelResult::Applied);
    // A window that takes the focus gets no user time and keeps WM_TAKE_FOCUS, while still being
    // kept above.
    EXPECT_TRUE(property(display_, main, "_NET_WM_USER_TIME", XA_CARDINAL).empty());
    EXPECT_TRUE(has_atom(display_, property(display_, main, "WM_PROTOCOLS", XA_ATOM), "WM_TAKE_FOCUS"));
    EXPECT_TRUE(
        has_atom(display_, property(display_, main, "_NET_WM_STATE", XA_ATOM), "_NET_WM_STATE_ABOVE"));
    // Views of another kind are left alone; an X11 view without its window is the shell's fault.
    EXPECT_EQ(native.make_floating_panel({NativeView::Kind::Other, main}), PanelResult::ForeignView);
    // Window 0 stands for an X11 view with no window behind it, which the platform reports as
    // NoWindow rather than ForeignView.
    EXPECT_EQ(native.make_floating_panel({NativeView::Kind::X11Window, 0}), PanelResult::NoWindow);
    EXPECT_FALSE(native.window_of_view({NativeView::Kind::X11Window, 0x7FFFFF0}));
    XDestroyWindow(display_, main);
}

TEST_F(X11PlatformTest, WindowsAreMovedInTheScreenSpaceOfTheScreens) {
    NativeWindowBehavior& native = *platform_->platform().native_window;
    Screens& screens = *platform_->platform().screens;
    const auto all = screens.screens();
    ASSERT_EQ(all.size(), 1u);
    // The test display is expected to be a single 1920×1080 screen.
    EXPECT_EQ(all[0].frame, (ScreenRect{0, 0, 1920, 1080}));
    // openbox without panels leaves the whole screen as the work area.
    EXPECT_EQ(all[0].visible_frame, all[0].frame);
    ASSERT_EQ(run({"xdotool", "mousemove", "100", "200"}).status, 0);
    // Origin at the bottom left, y upwards.
    EXPECT_EQ(screens.mouse_location(), (ScreenPoint{100, 880}));
    ASSERT_TRUE(screens.main_screen());

    const Window window = make_window(true);
    XMapWindow(display_, window);
    XSync(display_, False);
    ASSERT_TRUE(eventually([&] {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window, &attributes);
        return attributes.map_state == IsViewable;
    }));
    const NativeWindowRef ref{window};
    // In bottom-left coordinates the top edge of a frame is y + height. Moving the top-left point
    // to (400, 700) should therefore give frame.x ≈ 400 and frame.y + frame.height ≈ 700, within
    // one pixel of rounding.
    native.set_frame_top_left_point(ref, {400, 700});
    ASSERT_TRUE(eventually([&] {
        const ScreenRect frame = native.frame(ref);
        return std::abs(frame.x - 400) <= 1 && std::abs((frame.y + frame.height) - 700) <= 1;
    })) << "frame at "
        << native.frame(ref).x << ", " << native.frame(ref).y + native.frame(ref).height;
    XDestroyWindow(display_, window);
}

TEST_F(X11PlatformTest, PermissionsAndTheRestReadWhatTheDesktopAllows) {
    EXPECT_FALSE(platform_->display_error());
    EXPECT_FALSE(platform_->accessibility_error());
    EXPECT_TRUE(platform_->platform().accessibility->is_process_trusted());
    EXPECT_TRUE(platform_->platform().accessibility->request_trust_with_prompt());
    EXPECT_TRUE(platform_->platform().listen_access->preflight_listen_event_access());
    EXPECT_TRUE(platform_->platform().listen_access->request_listen_event_access());
    EXPECT_EQ(platform_->platform().keyboard_state->held_modifier_flags(), 0u);
    // On X11, super is reported as the command modifier, so ctrl plus super must read as
    // FLAG_CONTROL | FLAG_COMMAND.
    ASSERT_EQ(run({"xdotool", "keydown", "ctrl", "super"}).status, 0);
    EXPECT_EQ(platform_->platform().keyboard_state->held_modifier_flags(), FLAG_CONTROL | FLAG_COMMAND);
    // Releases both keys so later tests do not see modifiers still held.
    ASSERT_EQ(run({"xdotool", "keyup", "super", "ctrl"}).status, 0);
    // No bundle identifier is found for this path on X11.
    EXPECT_FALSE(platform_->platform().bundle_info->bundle_identifier("/opt/Brindle.app"));
    const auto executable = platform_->platform().running_executable->current_executable_path();
    ASSERT_TRUE(executable);
    EXPECT_TRUE(executable->ends_with("/brindle_x11_tests")) << *executable;
    // Every pointer the core needs is there.
    const Platform& p = platform_->platform();
    // Each pointer is cast to const void* so all of them fit in one initializer list of a single
    // type.
    for (const void* part :
         {static_cast<const void*>(p.pasteboard), static_cast<const void*>(p.accessibility),
          static_cast<const void*>(p.accessibility_tree), static_cast<const void*>(p.process_runner),
          static_cast<const void*>(p.native_window), static_cast<const void*>(p.screens),
          static_cast<const void*>(p.synthetic_keyboard), static_cast<const void*>(p.listen_access),
          static_cast<const void*>(p.event_taps), static_cast<const void*>(p.running_executable),
          static_cast<const void*>(p.system_settings), static_cast<const void*>(p.bundle_info),
          static_cast<const void*>(p.environment), static_cast<const void*>(p.keyboard_state),
          static_cast<const void*>(p.threads)}) {
        EXPECT_NE(part, nullptr);
    }
}

class FakeEnvironment final : public Environment {
  public:
    // std::less<> makes the map transparent, so variable() can look up a string_view without
    // building a std::string.
    std::map<std::string, std::string, std::less<>> values;
    std::optional<std::string> variable(std::string_view name) override {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
};

// A settings program of the test's own that writes its arguments to a file.
std::string fake_program(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    // The script writes its own $0 and its arguments to "started" in the folder, so the test can
    // see which program ran and with which arguments.
    std::ofstream(path) << "#!/bin/sh\necho \"$0 $*\" > \"" << folder << "/started\"\n";
    // Without the execute bit, the program would not be found or started through PATH.
    chmod(path.c_str(), 0755);
    return path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    // A missing file gives an empty string, which lets eventually() keep polling until the program
    // has written it.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(X11PlatformTest, SettingsOpenTheRunningDesktopsOwnProgramOrSayNoneIsInstalled) {
    char folder_template[] = "/tmp/brindle-settings-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer in place and returns that same buffer.
    const std::string folder = mkdtemp(folder_template);
    FakeEnvironment environment;
    // PATH holds only the empty folder, so no settings program installed on the machine can be
    // found.
    environment.values["PATH"] = folder;
    DesktopSettings settings(environment);

    const auto missing = settings.open_accessibility_settings();
    ASSERT_FALSE(missing);
    // rfind with position 0 only matches at the start, so this checks the message starts with the
    // given text.
    EXPECT_EQ(missing.error().rfind("this desktop has no accessibility settings program installed", 0), 0u)
        << missing.error();

    fake_program(folder, "gnome-control-center");
    fake_program(folder, "xfce4-keyboard-settings");
    // With both programs present and no XDG_CURRENT_DESKTOP set, the GNOME program is expected to
    // run, with the universal-access panel.
    ASSERT_TRUE(settings.open_accessibility_settings());
    EXPECT_TRUE(eventually([&] {
        return read_file(folder + "/started") == folder + "/gnome-control-center universal-access\n";
    })) << read_file(folder + "/started");
    // Removes the first record so the next check cannot pass on stale output.
    unlink((folder + "/started").c_str());
    environment.values["XDG_CURRENT_DESKTOP"] = "XFCE";
    ASSERT_TRUE(settings.open_input_monitoring_settings());
    EXPECT_TRUE(eventually([&] {
        // The trailing space comes from "$0 $*" when the program is started with no arguments.
        return read_file(folder + "/started") == folder + "/xfce4-keyboard-settings \n";
    })) << read_file(folder + "/started");
    run({"rm", "-rf", folder});
}

// With an X server but no session bus, so no accessibility bus either.
// Synthetic input needs no accessibility bus; only the caret does.
TEST(X11NoAccessibilityBusTest, TheCaretCannotBeReadWithAClearReason) {
    auto made = make_x11_platform();
    ASSERT_TRUE(made) << made.error();
    X11Platform& platform = **made;
    // The X server is reachable here; only the accessibility bus is missing.
    EXPECT_FALSE(platform.display_error());
    ASSERT_TRUE(platform.accessibility_error());
    EXPECT_NE(platform.accessibility_error()->find("session bus"), std::string::npos)
        << *platform.accessibility_error();
    // Trust and listen access still hold without the bus. Only the caret and the accessibility
    // tree are unavailable.
    EXPECT_TRUE(platform.platform().accessibility->is_process_trusted());
    EXPECT_FALSE(platform.platform().accessibility->can_read_caret());
    EXPECT_TRUE(platform.platform().listen_access->preflight_listen_event_access());
    EXPECT_EQ(platform.platform().accessibility_tree->create_system_wide_element(), nullptr);
}

TEST(X11NoServerTest, NothingCrashesAndNothingIsAllowed) {
    // This test must run in a process without DISPLAY, so that make_x11_platform finds no server.
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run with DISPLAY unset";
    auto made = make_x11_platform();
    // Creating the platform still succeeds, and the missing server is reported through
    // display_error instead.
    ASSERT_TRUE(made) << made.error();
    X11Platform& platform = **made;
    ASSERT_TRUE(platform.display_error());
    EXPECT_NE(platform.display_error()->find("DISPLAY"), std::string::npos) << *platform.display_error();
    Platform& p = platform.platform();
    EXPECT_FALSE(p.accessibility->is_process_trusted());
    EXPECT_FALSE(p.accessibility->request_trust_with_prompt());
    EXPECT_FALSE(p.accessibility->can_read_caret());
    EXPECT_FALSE(p.listen_access->preflight_listen_event_access());
    EXPECT_FALSE(p.listen_access->request_listen_event_access());
    EXPECT_EQ(p.pasteboard->change_count(), 0);
    EXPECT_FALSE(p.pasteboard->string_for_type(PasteboardType::String));
    EXPECT_FALSE(p.pasteboard->data_for_type(PasteboardType::Png));
    // The void calls below are checked only for returning without crashing when there is no
    // connection.
    p.pasteboard->clear_contents();
    EXPECT_FALSE(p.pasteboard->set_string("text", PasteboardType::String));
    EXPECT_EQ(p.synthetic_keyboard->create_keyboard_event(KEY_V, KeyDirection::Down), nullptr);
    EXPECT_EQ(p.event_taps->create_event_tap(
                  [](KeyboardEventType, std::uint16_t, std::uint64_t) { return TapVerdict::Pass; }),
              nullptr);
    p.event_taps->run_current_run_loop(); // returns at once: no tap on this thread
    EXPECT_TRUE(p.screens->screens().empty());
    EXPECT_FALSE(p.screens->main_screen());
    EXPECT_EQ(p.screens->mouse_location(), (ScreenPoint{0, 0}));
    EXPECT_FALSE(p.keyboard_state->held_modifier_flags());
    EXPECT_EQ(p.native_window->make_floating_panel({NativeView::Kind::X11Window, 42}), PanelResult::NoWindow);
    EXPECT_EQ(p.native_window->make_floating_panel({NativeView::Kind::AppKitView, 42}),
              PanelResult::ForeignView);
    EXPECT_EQ(p.native_window->frame({42}), ScreenRect{});
    p.native_window->set_frame_top_left_point({42}, {1, 2});
    p.native_window->order_front_regardless({42});
}

} // namespace
} // namespace brindle::x11
