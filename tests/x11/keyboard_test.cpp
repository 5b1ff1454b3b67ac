// Keystrokes, the event tap and the held-modifier query against the real X server, with xdotool as the
// user's keyboard and a window of the test's own as the focused application.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "platform/x11/x11_display.hpp"
#include "x11_clients.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <thread>

namespace brindle::x11 {
namespace {

using testing::eventually;
using testing::KeyTarget;
using testing::run;
using testing::TappedEvent;
using testing::TapRunner;

constexpr unsigned MODIFIERS = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

void xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(run(argv).status, 0) << "xdotool " << arguments.front();
}

// Whether another client holds a grab of the key without modifiers: this client's own grab is refused.
bool grabbed_by_another_client(KeySym keysym) {
    auto connection = XConnection::open(); // its errors are counted, not fatal
    if (!connection) {
        return false;
    }
    Display* display = (*connection)->display();
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XGrabKey(display, code, 0, (*connection)->root(), False, GrabModeAsync, GrabModeAsync);
    const bool refused = !(*connection)->sync_without_error();
    if (!refused) {
        XUngrabKey(display, code, 0, (*connection)->root());
        XSync(display, False);
    }
    return refused;
}

class X11KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = make_x11_platform();
        ASSERT_TRUE(made) << made.error();
        platform_ = std::move(*made);
        ASSERT_FALSE(platform_->display_error()) << *platform_->display_error();
        ASSERT_TRUE(target_.focused()) << "the target window did not get the focus";
        tap_ = std::make_unique<TapRunner>(*platform_);
        ASSERT_TRUE(tap_->running());
    }
    void TearDown() override {
        // Nothing the user "holds" may outlive a test.
        run({"xdotool", "keyup", "shift", "super", "ctrl", "alt", "v"});
        tap_.reset();
    }

    // Posts the core's paste keystroke: V down and up, both with the Command flag alone.
    void post_command(std::uint16_t key_code, bool release_between = false,
                      const std::vector<std::string>& user_does_meanwhile = {}) {
        SyntheticKeyboard& keyboard = *platform_->platform().synthetic_keyboard;
        auto down = keyboard.create_keyboard_event(key_code, KeyDirection::Down);
        auto up = keyboard.create_keyboard_event(key_code, KeyDirection::Up);
        ASSERT_TRUE(down && up);
        down->set_flags(FLAG_COMMAND);
        up->set_flags(FLAG_COMMAND);
        keyboard.post_event(*down);
        if (release_between) {
            xdotool(user_does_meanwhile);
        }
        keyboard.post_event(*up);
    }

    // The paste reached the target, and every V it saw came with Control alone.
    void expect_control_v_alone() {
        ASSERT_TRUE(target_.wait_for_press(XK_v));
        for (const auto& key : target_.keys()) {
            if (key.press && key.keysym == XK_v) {
                EXPECT_EQ(key.state & MODIFIERS, static_cast<unsigned>(ControlMask)) << "state " << key.state;
            }
        }
    }

    bool tap_saw(KeyboardEventType type, std::uint64_t flags) {
        return eventually([&] {
            for (const TappedEvent& event : tap_->events()) {
                if (event.type == type && event.flags == flags) {
                    return true;
                }
            }
            return false;
        });
    }

    std::unique_ptr<X11Platform> platform_;
    KeyTarget target_;
    std::unique_ptr<TapRunner> tap_;
};

TEST_F(X11KeyboardTest, PasteArrivesAsControlVAloneAndTheHeldModifiersComeBack) {
    xdotool({"keydown", "shift", "super"});
    ASSERT_TRUE(tap_saw(KeyboardEventType::FlagsChanged, FLAG_SHIFT | FLAG_COMMAND));
    tap_->clear();

    post_command(KEY_V);

    expect_control_v_alone();
    // The user still holds Shift and Super, so both are down again ...
    EXPECT_TRUE(testing::key_is_down(XK_Shift_L));
    EXPECT_TRUE(testing::key_is_down(XK_Super_L));
    // ... and none of Brindle's own keys (the lifting, Ctrl+V, the putting back) was taken for the user's:
    // a held cycle would have ended on the first flags change.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(tap_->events().empty()) << tap_->events().size() << " events, the first of type "
                                        << static_cast<int>(tap_->events().front().type);

    xdotool({"keyup", "super", "shift"});
    EXPECT_FALSE(testing::key_is_down(XK_Shift_L));
    EXPECT_FALSE(testing::key_is_down(XK_Super_L));
    EXPECT_TRUE(platform_->platform().keyboard_state->held_modifier_flags() == 0u);
}

TEST_F(X11KeyboardTest, AModifierLetGoDuringThePasteIsNotPutBack) {
    xdotool({"keydown", "shift", "super"});
    ASSERT_TRUE(tap_saw(KeyboardEventType::FlagsChanged, FLAG_SHIFT | FLAG_COMMAND));

    post_command(KEY_Z, true, {"keyup", "super"});

    ASSERT_TRUE(target_.wait_for_press(XK_z));
    EXPECT_FALSE(testing::key_is_down(XK_Super_L)) << "Super stuck after the user let go of it";
    EXPECT_TRUE(testing::key_is_down(XK_Shift_L));
    // The user's release is the user's: it ends a held cycle.
    EXPECT_TRUE(tap_saw(KeyboardEventType::FlagsChanged, FLAG_SHIFT));
    EXPECT_EQ(platform_->platform().keyboard_state->held_modifier_flags(), FLAG_SHIFT);
}

TEST_F(X11KeyboardTest, TapReportsKeysWithTheirCodesAndFlags) {
    static const struct {
        const char* keys;
        std::uint16_t code;
        std::uint64_t flags;
    } cases[] = {
        {"a", 0, 0},
        {"super+v", KEY_V, FLAG_COMMAND},
        {"shift+super+v", KEY_V, FLAG_SHIFT | FLAG_COMMAND},
        {"ctrl+alt+z", KEY_Z, FLAG_CONTROL | FLAG_OPTION},
        {"Return", KEY_RETURN, 0},
        {"KP_Enter", KEY_KEYPAD_ENTER, 0},
        {"Escape", KEY_ESCAPE, 0},
        {"Up", KEY_UP_ARROW, 0},
        {"shift+Down", KEY_DOWN_ARROW, FLAG_SHIFT},
        {"F5", 96, 0},
        {"Caps_Lock", 57, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        tap_->clear();
        xdotool({"key", c.keys});
        const bool is_modifier = std::string(c.keys) == "Caps_Lock";
        const auto type = is_modifier ? KeyboardEventType::FlagsChanged : KeyboardEventType::KeyDown;
        ASSERT_TRUE(eventually([&] {
            for (const TappedEvent& event : tap_->events()) {
                if (event.type == type && event.key_code == c.code) {
                    return event.flags == c.flags;
                }
            }
            return false;
        })) << "no matching event among "
            << tap_->events().size();
    }
    // Caps Lock again, so that the next test types in lower case.
    xdotool({"key", "Caps_Lock"});
}

TEST_F(X11KeyboardTest, ConfirmPasteKeysAreHeldOnlyWhileTheCoreHoldsThem) {
    // A floating panel of the test's own on screen, as the main window or the overlay would be: it no
    // longer makes the tap take any key.
    Display* display = XOpenDisplay(nullptr);
    const Window panel =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 500, 100, 200, 100, 0, 0, 0);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(display, panel, &hints);
    XSync(display, False);
    const NativeView view{NativeView::Kind::X11Window, panel};
    ASSERT_EQ(platform_->platform().native_window->make_floating_panel(view), PanelResult::Applied);
    XMapWindow(display, panel);
    XSync(display, False);
    ASSERT_TRUE(target_.focus());
    KeyboardEventTaps& taps = *platform_->platform().event_taps;

    const std::vector<std::pair<const char*, KeySym>> swallowable{{"Return", XK_Return},
                                                                  {"KP_Enter", XK_KP_Enter},
                                                                  {"Escape", XK_Escape},
                                                                  {"Up", XK_Up},
                                                                  {"Down", XK_Down}};
    struct Case {
        const char* name;
        bool held;
        bool confirm; // what the callback answers for the five keys
        bool swallowed;
    };
    const Case cases[] = {
        {"a panel on screen, nothing held", false, true, false},
        {"held during Confirm Paste", true, true, true},
        {"held, the callback passing them", true, false, false},
        {"let go again", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        taps.hold_confirm_keys(c.held);
        if (c.held) {
            // Holding returns once the grabs are in place.
            EXPECT_TRUE(grabbed_by_another_client(XK_Escape));
        } else {
            ASSERT_TRUE(eventually([] { return !grabbed_by_another_client(XK_Escape); }));
        }
        tap_->confirm = c.confirm;
        target_.clear();
        tap_->clear();
        for (const auto& [name, keysym] : swallowable) {
            xdotool({"key", name});
        }
        xdotool({"key", "a"});
        ASSERT_TRUE(target_.wait_for_press(XK_a)) << "a key that is never swallowed";
        for (const auto& [name, keysym] : swallowable) {
            bool arrived = false;
            for (const auto& key : target_.keys()) {
                arrived = arrived || (key.press && key.keysym == keysym);
            }
            EXPECT_EQ(arrived, !c.swallowed) << name;
        }
        // The tap saw each of them once, whatever became of it.
        int key_downs = 0;
        for (const TappedEvent& event : tap_->events()) {
            key_downs += event.type == KeyboardEventType::KeyDown ? 1 : 0;
        }
        EXPECT_EQ(key_downs, 6);
    }
    XDestroyWindow(display, panel);
    XCloseDisplay(display);
}

// The server's own keyboard device, as a user's physical keyboard: keys pressed through it are not
// XTest's, so what XTest lifts and puts back is a key another device holds.
class DeviceKeyboard {
  public:
    DeviceKeyboard() : display_(XOpenDisplay(nullptr)) {
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        for (int i = 0; i < count && device_ == nullptr; ++i) {
            const std::string name = devices[i].name;
            if (devices[i].use == XISlaveKeyboard && name.find("XTEST") == std::string::npos) {
                device_ = XOpenDevice(display_, static_cast<XID>(devices[i].deviceid));
            }
        }
        XIFreeDeviceInfo(devices);
    }
    ~DeviceKeyboard() {
        if (device_ != nullptr) {
            XCloseDevice(display_, device_);
        }
        XCloseDisplay(display_);
    }
    bool available() const { return device_ != nullptr; }
    void press(KeySym keysym, bool down) {
        XTestFakeDeviceKeyEvent(display_, device_, XKeysymToKeycode(display_, keysym), down ? True : False,
                                nullptr, 0, CurrentTime);
        XSync(display_, False);
    }

  private:
    Display* display_;
    XDevice* device_ = nullptr;
};

TEST_F(X11KeyboardTest, ModifiersHeldOnAKeyboardDeviceAreLiftedAndPutBack) {
    DeviceKeyboard keyboard;
    ASSERT_TRUE(keyboard.available()) << "the server has no keyboard device besides XTest's";
    keyboard.press(XK_Shift_L, true);
    keyboard.press(XK_Super_L, true);
    ASSERT_TRUE(tap_saw(KeyboardEventType::FlagsChanged, FLAG_SHIFT | FLAG_COMMAND));

    post_command(KEY_V);

    expect_control_v_alone();
    EXPECT_TRUE(testing::key_is_down(XK_Shift_L));
    EXPECT_TRUE(testing::key_is_down(XK_Super_L));
    // Letting go on the device releases what XTest put back.
    keyboard.press(XK_Super_L, false);
    keyboard.press(XK_Shift_L, false);
    EXPECT_TRUE(
        eventually([&] { return platform_->platform().keyboard_state->held_modifier_flags() == 0u; }));
    EXPECT_FALSE(testing::key_is_down(XK_Shift_L));
    EXPECT_FALSE(testing::key_is_down(XK_Super_L));
}

// Another client takes Shift+Super+V as Brindle's shortcut does: each press activates its grab of the
// keyboard, which it ends a little later (Brindle's shortcut thread under load), and it counts what the
// grab took meanwhile.
class ShortcutGrabber {
  public:
    ShortcutGrabber() : display_(XOpenDisplay(nullptr)) {
        const KeyCode v = XKeysymToKeycode(display_, XK_v);
        XGrabKey(display_, v, ShiftMask | Mod4Mask, DefaultRootWindow(display_), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(display_, False);
        thread_ = std::thread([this] { pump(); });
    }
    ~ShortcutGrabber() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }
    // Presses with Control that reached the grab instead of the focused window.
    int control_presses_taken() const { return control_presses_; }

  private:
    void pump() {
        while (!stop_) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type != KeyPress) {
                    continue;
                }
                if ((event.xkey.state & ControlMask) != 0) {
                    ++control_presses_;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
                XUngrabKeyboard(display_, event.xkey.time);
                XFlush(display_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Display* display_;
    std::atomic<bool> stop_{false};
    std::atomic<int> control_presses_{0};
    std::thread thread_;
};

TEST_F(X11KeyboardTest, PastesAmidAnotherClientsKeystrokesAllReachTheApplication) {
    // The user holds Shift+Super while another client types V after V through XTest (key repeat over a
    // remote desktop, a test tool). None of them may fall between lifting the modifiers and pressing the
    // keystroke's key, where it would start the shortcut grab again and take the paste.
    ShortcutGrabber grabber;
    xdotool({"keydown", "shift", "super"});
    ASSERT_TRUE(tap_saw(KeyboardEventType::FlagsChanged, FLAG_SHIFT | FLAG_COMMAND));
    std::vector<std::string> storm{"xdotool", "key", "--delay", "1"};
    storm.insert(storm.end(), 600, "v");
    std::thread typing([&] { run(storm); });
    constexpr int PASTES = 30;
    for (int i = 0; i < PASTES; ++i) {
        post_command(KEY_V);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    typing.join();
    const auto control_v = [&] {
        int count = 0;
        for (const auto& key : target_.keys()) {
            count += key.press && key.keysym == XK_v && (key.state & MODIFIERS) == ControlMask ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(eventually([&] { return control_v() >= PASTES; }, std::chrono::seconds(3)))
        << control_v() << " of " << PASTES << " pastes reached the application";
    EXPECT_EQ(grabber.control_presses_taken(), 0) << "pastes taken by the shortcut's grab";
}

TEST_F(X11KeyboardTest, AKeyMissingFromTheMapIsLentASpareKeyCode) {
    Display* display = XOpenDisplay(nullptr);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    int per_code = 0;
    KeySym* saved = XGetKeyboardMapping(display, v, 1, &per_code);
    std::vector<KeySym> none(static_cast<std::size_t>(per_code), NoSymbol);
    XChangeKeyboardMapping(display, v, per_code, none.data(), 1);
    XSync(display, False);

    post_command(KEY_V);
    EXPECT_TRUE(target_.wait_for_press(XK_v));

    XChangeKeyboardMapping(display, v, per_code, saved, 1);
    XFree(saved);
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace
} // namespace brindle::x11
