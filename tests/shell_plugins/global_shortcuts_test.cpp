// GoogleTest comes before the X headers: X11's `None` macro would otherwise rename GoogleTest's own
// `None` type.
#include <gtest/gtest.h>

#include "desktop.hpp"
#include "platform/ascii_text.hpp"
#include "platform/shortcut_grammar.hpp"
#include "shell/gtk/plugins/global_shortcuts.hpp"

#include <gdk/gdkx.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <map>
#include <thread>

namespace brindle::gtk {
namespace {

using namespace testing;

// One recorded handler call: its state, the shortcut's text, and whether it ran on the thread that
// ran SetUp.
struct Delivered {
    ShortcutState state;
    std::string text;
    bool on_main_thread;
};

// A second X client of the test's own, for holding key grabs and a focused window of its own.
class OtherClient {
  public:
    // Opens a connection of its own to the default display, apart from GDK's, so its grabs and
    // windows belong to a different X client.
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (window_ != 0) {
            XDestroyWindow(display_, window_);
        }
        XCloseDisplay(display_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    Display* display() const { return display_; }

    // Whether the grab was granted (false on BadAccess: another client holds it).
    bool grab(KeySym keysym, unsigned modifiers) {
        const KeyCode keycode = XKeysymToKeycode(display_, keysym);
        failed_ = false;
        // This first XSync flushes earlier requests, so their errors still reach GDK's handler.
        // The XSync after the grab makes this grab's error arrive while the test's handler is
        // installed.
        XSync(display_, False);
        // The process-wide handler is GDK's; for a moment the test's own takes its place.
        const auto previous = XSetErrorHandler(&OtherClient::on_error);
        XGrabKey(display_, keycode, modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
        // Only BadAccess counts as refusal; any other error is swallowed and the grab reports
        // success.
        return !failed_;
    }

    void ungrab_all() {
        // Drops every key grab this client holds on the root window, whatever its modifiers.
        XUngrabKey(display_, AnyKey, AnyModifier, DefaultRootWindow(display_));
        XSync(display_, False);
    }

    // Maps a small window of this client and gives it the keyboard focus.
    bool show_focused_window() {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
        XStoreName(display_, window_, "brindle-test-target");
        // KeyPressMask lets the test see keys delivered to this window; StructureNotifyMask brings
        // the MapNotify waited for below.
        XSelectInput(display_, window_, KeyPressMask | FocusChangeMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XFlush(display_);
        // Focus is set only after MapNotify, since X gives input focus only to a viewable window.
        if (!pump_until([&] { return next_event_of_type(MapNotify); })) {
            return false;
        }
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XFlush(display_);
        // Waits until the server reports this window as the focus, so later keys are not sent
        // while focus is still elsewhere.
        return pump_until([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display_, &focus, &revert);
            return focus == window_;
        });
    }

    // Reads the window's pending events; true when one of `type` was among them.
    bool next_event_of_type(int type, KeyCode keycode = 0) {
        // Empties the whole queue, so events of other types read here are consumed and lost. A
        // keycode of 0 matches any key.
        bool seen = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == type && (keycode == 0 || event.xkey.keycode == keycode)) {
                seen = true;
            }
        }
        return seen;
    }

  private:
    // Returning 0 makes Xlib carry on. failed_ is static because the handler gets no object
    // pointer, so all OtherClient objects share it.
    static int on_error(Display*, XErrorEvent* error) {
        if (error->error_code == BadAccess) {
            failed_ = true;
        }
        return 0;
    }

    static inline bool failed_ = false;
    Display* display_;
    Window window_ = 0;
};

class GlobalShortcutsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SetUp runs on the thread that later pumps the main loop, so handler calls are judged
        // against this id.
        main_thread_ = std::this_thread::get_id();
        display_ = gdk_display_get_default();
        xdisplay_ = gdk_x11_display_get_xdisplay(display_);
        // Added before the manager's filter, so it sees every key event GDK's connection receives.
        gdk_window_add_filter(nullptr, &GlobalShortcutsTest::count_key_presses, this);
        manager_ = make_x11_global_shortcuts(display_);
        ASSERT_NE(manager_, nullptr);
    }

    void TearDown() override {
        manager_.reset();
        gdk_window_remove_filter(nullptr, &GlobalShortcutsTest::count_key_presses, this);
        // A failed test must not leave a key down for the next one.
        (void)run_command({"xdotool", "keyup", "v", "super", "shift"});
        // Num Lock stays locked across tests, so it is put back to off.
        set_num_lock(false);
    }

    Shortcut parse(std::string_view text) {
        auto shortcut = manager_->parse_shortcut(text);
        EXPECT_TRUE(shortcut.has_value()) << text;
        // A parse failure marks the test failed but returns an empty Shortcut, so the caller goes
        // on instead of crashing.
        return shortcut.value_or(Shortcut{});
    }

    ShortcutHandler recorder() {
        return [this](const Shortcut& shortcut, const ShortcutEvent& event) {
            // Deliveries are appended in arrival order, so tests can check that the press came
            // before the release.
            delivered_.push_back({event.state, shortcut.text, std::this_thread::get_id() == main_thread_});
        };
    }

    std::size_t count(ShortcutState state) const {
        std::size_t n = 0;
        for (const auto& d : delivered_) {
            n += d.state == state ? 1 : 0;
        }
        return n;
    }

    bool num_lock_on() const {
        XkbStateRec state;
        XkbGetState(xdisplay_, XkbUseCoreKbd, &state);
        // Num Lock is read from the keyboard's locked modifiers as the Mod2 bit.
        return (state.locked_mods & Mod2Mask) != 0;
    }

    void set_num_lock(bool on) {
        // Num_Lock toggles the lock, so the key is sent only when the state differs. The wait then
        // covers the server catching up.
        if (num_lock_on() != on) {
            (void)run_command({"xdotool", "key", "Num_Lock"});
        }
        ASSERT_TRUE(pump_until([&] { return num_lock_on() == on; })) << "Num Lock did not turn " << on;
    }

    KeyCode keycode(KeySym keysym) const { return XKeysymToKeycode(xdisplay_, keysym); }

    // Counts KeyPress events per keycode on GDK's connection. Every event continues on, so the
    // manager's own filter still sees it.
    static GdkFilterReturn count_key_presses(GdkXEvent* xevent, GdkEvent*, gpointer data) {
        const auto* event = static_cast<XEvent*>(xevent);
        if (event->type == KeyPress) {
            ++static_cast<GlobalShortcutsTest*>(data)->core_presses_[event->xkey.keycode];
        }
        return GDK_FILTER_CONTINUE;
    }

    std::thread::id main_thread_;
    GdkDisplay* display_ = nullptr;
    Display* xdisplay_ = nullptr;
    std::unique_ptr<GlobalShortcutManager> manager_;
    std::vector<Delivered> delivered_;
    // Keycode to press count; a lookup of an unseen keycode yields 0.
    std::map<unsigned, int> core_presses_;
};

TEST_F(GlobalShortcutsTest, ParsesTheGrammar) {
    struct Case {
        std::string_view text;
        unsigned modifiers;
        KeySym key;
    };
    // Spacing and letter case do not matter, and repeated aliases fold into one modifier: COMMAND,
    // META and CommandOrControl all give only Mod4. Ctrl, Control, Alt and Option give Control
    // plus Mod1.
    const Case good[] = {
        {"Shift+Cmd+V", ShiftMask | Mod4Mask, XK_v},
        {" cmd + shift + v ", ShiftMask | Mod4Mask, XK_v},
        {"COMMAND+META+CommandOrControl+x", Mod4Mask, XK_x},
        {"Ctrl+Control+Alt+Option+q", ControlMask | Mod1Mask, XK_q},
        {"V", 0, XK_v},
        {"Ctrl+Space", ControlMask, XK_space},
        {"Option+`", Mod1Mask, XK_grave},
        {"Cmd+\\", Mod4Mask, XK_backslash},
        {"Cmd+/", Mod4Mask, XK_slash},
        {"Shift+7", ShiftMask, XK_7},
        {"Ctrl+SPACE", ControlMask, XK_space},
        // Only Ctrl alone with V or Z is this desktop's paste or undo.
        {"Ctrl+Shift+V", ControlMask | ShiftMask, XK_v},
        {"Ctrl+Alt+z", ControlMask | Mod1Mask, XK_z},
        {"Cmd+Z", Mod4Mask, XK_z},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        const auto shortcut = manager_->parse_shortcut(c.text);
        ASSERT_TRUE(shortcut.has_value()) << shortcut.error();
        EXPECT_EQ(shortcut->modifiers, c.modifiers);
        EXPECT_EQ(shortcut->key, c.key);
        // text keeps the input exactly as written, spaces included.
        EXPECT_EQ(shortcut->text, c.text);
    }

    struct Bad {
        std::string_view text;
        std::string_view error;
    };
    // Blank input, an empty name around a "+", a missing or extra key, and unknown modifier names
    // are each refused with their own message. CmdOrCtrl is refused even though CommandOrControl
    // is accepted, and Ctrl alone with V or Z is refused in any spelling.
    const Bad bad[] = {
        {"", "the shortcut is empty"},
        {"   ", "the shortcut is empty"},
        {"Cmd++V", "a name is missing before or after a \"+\""},
        {"Cmd+V+", "a name is missing before or after a \"+\""},
        {"+", "a name is missing before or after a \"+\""},
        {"Shift+Cmd", "it names no key after the modifiers"},
        {"Cmd+V+X", "'V' is not a modifier: only one key may follow them"},
        {"CmdOrCtrl+Shift+V", "'CmdOrCtrl' is not a modifier (use Cmd, Ctrl, Alt or Shift)"},
        {"Hyper+V", "'Hyper' is not a modifier (use Cmd, Ctrl, Alt or Shift)"},
        {"Super+V", "'Super' is not a modifier (use Cmd, Ctrl, Alt or Shift)"},
        {"Ctrl+V", "Ctrl+V is this desktop's paste keystroke, which Brindle sends itself to paste"},
        {"control + v", "Ctrl+V is this desktop's paste keystroke, which Brindle sends itself to paste"},
        {"Ctrl+Z", "Ctrl+Z is this desktop's undo keystroke, which Brindle sends itself to replace a paste"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        const auto shortcut = manager_->parse_shortcut(c.text);
        ASSERT_FALSE(shortcut.has_value());
        EXPECT_EQ(shortcut.error(), c.error);
    }

    // Keys the keyboard observer has no code for: such a shortcut would register but could never cycle.
    for (const std::string_view key : {"Foo", "F1", "f12", "F24", "Enter", "Return", "Esc", "Tab", "Up",
                                       "ArrowLeft", "PageDown", "Backspace", "\xC3\xA9"}) {
        // Names longer than one character, other than Space, are refused, and so is a non-ASCII
        // character.
        const std::string text = "Cmd+" + std::string(key);
        SCOPED_TRACE(text);
        const auto shortcut = manager_->parse_shortcut(text);
        ASSERT_FALSE(shortcut.has_value());
        EXPECT_EQ(shortcut.error(), "'" + std::string(key) +
                                        "' is not a key Brindle can cycle with (use a letter, a digit, a "
                                        "punctuation key or Space)");
    }
}

TEST_F(GlobalShortcutsTest, AcceptsExactlyTheKeysTheKeyboardObserverKnows) {
    // Walks every printable ASCII character except space, 0x21 to 0x7E, skipping "+". The parser
    // must accept exactly those whose lower-case form has a code in the core key table. For
    // example, "Alt+A" is judged by 'a'.
    for (int c = 0x21; c < 0x7F; ++c) {
        const char character = static_cast<char>(c);
        if (character == '+') {
            continue; // the separator
        }
        const std::string text = std::string("Alt+") + character;
        SCOPED_TRACE(text);
        const bool named = key_code_for_character(ascii_lower(character)).has_value();
        EXPECT_EQ(manager_->parse_shortcut(text).has_value(), named);
        if (named) {
            // The text the plug-in grabs is the one the core recognises.
            EXPECT_EQ(parse(text).key,
                      static_cast<KeySym>(static_cast<unsigned char>(ascii_lower(character))));
        }
    }
}

TEST_F(GlobalShortcutsTest, PressAndReleaseReachTheHandlerOnTheMainThreadWithNumLockOffAndOn) {
    ASSERT_TRUE(manager_->register_global_shortcuts({parse("Shift+Cmd+V")}, recorder()).has_value());
    // Runs with Num Lock both off and on, since a locked modifier changes the state the key event
    // carries.
    for (const bool num_lock : {false, true}) {
        SCOPED_TRACE(num_lock ? "Num Lock on" : "Num Lock off");
        set_num_lock(num_lock);
        delivered_.clear();
        // Modifiers go down before V and come up after it, so the shortcut is complete at press
        // and release.
        ASSERT_TRUE(run_command({"xdotool", "keydown", "shift", "super", "v"}));
        ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Pressed) == 1; }));
        EXPECT_EQ(count(ShortcutState::Released), 0u);
        ASSERT_TRUE(run_command({"xdotool", "keyup", "v", "super", "shift"}));
        ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Released) == 1; }));
        // The extra pump lets any surplus delivery arrive before exactly two are required.
        pump_for(100ms);
        ASSERT_EQ(delivered_.size(), 2u);
        EXPECT_EQ(delivered_[0].state, ShortcutState::Pressed);
        EXPECT_EQ(delivered_[1].state, ShortcutState::Released);
        for (const auto& d : delivered_) {
            EXPECT_EQ(d.text, "Shift+Cmd+V");
            EXPECT_TRUE(d.on_main_thread);
        }
    }
}

TEST_F(GlobalShortcutsTest, OtherModifiersDoNotFire) {
    ASSERT_TRUE(manager_->register_global_shortcuts({parse("Shift+Cmd+V")}, recorder()).has_value());
    // Each keystroke drops Shift or adds Ctrl relative to Shift+Cmd+V, and none of them may fire.
    ASSERT_TRUE(run_command({"xdotool", "key", "super+v", "ctrl+shift+v", "ctrl+shift+super+v"}));
    pump_for(200ms);
    EXPECT_TRUE(delivered_.empty());
}

TEST_F(GlobalShortcutsTest, AutoRepeatedPressesAreIgnored) {
    ASSERT_TRUE(manager_->register_global_shortcuts({parse("Shift+Cmd+V")}, recorder()).has_value());
    unsigned delay = 0;
    unsigned interval = 0;
    // The current rate is saved so it can be put back after the test.
    XkbGetAutoRepeatRate(xdisplay_, XkbUseCoreKbd, &delay, &interval);
    XAutoRepeatOn(xdisplay_);
    // Repeats begin after 60 ms and come every 20 ms. Holding V for 500 ms gives about (500 - 60)
    // / 20 = 22 repeats, well above the three required below.
    XkbSetAutoRepeatRate(xdisplay_, XkbUseCoreKbd, 60, 20);
    XSync(xdisplay_, False);

    ASSERT_TRUE(run_command({"xdotool", "keydown", "shift", "super", "v"}));
    pump_for(500ms);
    ASSERT_TRUE(run_command({"xdotool", "keyup", "v", "super", "shift"}));
    ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Released) == 1; }));
    pump_for(100ms);
    XkbSetAutoRepeatRate(xdisplay_, XkbUseCoreKbd, delay, interval);

    // The key did repeat: the grab delivered it to Brindle again and again.
    EXPECT_GT(core_presses_[keycode(XK_v)], 3);
    // Many core presses but one Pressed delivery show that the manager drops repeats itself.
    EXPECT_EQ(count(ShortcutState::Pressed), 1u);
    EXPECT_EQ(count(ShortcutState::Released), 1u);
}

TEST_F(GlobalShortcutsTest, KeyPostedWhileTheShortcutIsHeldReachesTheFocusedWindow) {
    OtherClient target;
    ASSERT_TRUE(target.show_focused_window());
    ASSERT_TRUE(manager_->register_global_shortcuts({parse("Shift+Cmd+V")}, recorder()).has_value());

    const auto held_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_command({"xdotool", "keydown", "shift", "super", "v"}));
    ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Pressed) == 1; }));

    // While V is still down, a key posted with XTest, as the paste keystroke is.
    const KeyCode a = keycode(XK_a);
    // The fake key comes from the other client's connection while V is still held down by the
    // shortcut, as a paste keystroke would.
    XTestFakeKeyEvent(target.display(), a, True, CurrentTime);
    XTestFakeKeyEvent(target.display(), a, False, CurrentTime);
    XFlush(target.display());
    EXPECT_TRUE(pump_until([&] { return target.next_event_of_type(KeyPress, a); }))
        << "the key did not reach the focused window";
    // Keeps pumping until 300 ms after the hold began, so a late delivery of the key to GDK's
    // connection would be counted.
    pump_until([&] { return std::chrono::steady_clock::now() - held_since >= 300ms; });
    EXPECT_EQ(core_presses_[a], 0) << "the key went to the grabbing client";

    ASSERT_TRUE(run_command({"xdotool", "keyup", "v", "super", "shift"}));
    EXPECT_TRUE(pump_until([&] { return count(ShortcutState::Released) == 1; }));
}

TEST_F(GlobalShortcutsTest, ShortcutTakenByAnotherClientFailsAndLeavesNothingGrabbed) {
    OtherClient holder;
    // Only the Caps Lock variant is taken, so the plain variant of the same shortcut was grabbed first.
    ASSERT_TRUE(holder.grab(XK_v, ShiftMask | Mod4Mask | LockMask));

    const auto result =
        manager_->register_global_shortcuts({parse("Ctrl+Alt+K"), parse("Shift+Cmd+V")}, recorder());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "'Shift+Cmd+V' is already in use by another application");

    // Neither the earlier shortcut of the list nor the plain variant stayed grabbed.
    EXPECT_TRUE(holder.grab(XK_k, ControlMask | Mod1Mask));
    EXPECT_TRUE(holder.grab(XK_v, ShiftMask | Mod4Mask));
    ASSERT_TRUE(run_command({"xdotool", "key", "ctrl+alt+k"}));
    pump_for(100ms);
    // The Ctrl+Alt+K key that was just sent must not reach the handler either.
    EXPECT_TRUE(delivered_.empty());

    holder.ungrab_all();
    // Once the other client lets go, the same shortcut registers again.
    EXPECT_TRUE(manager_->register_global_shortcuts({parse("Shift+Cmd+V")}, recorder()).has_value());
}

TEST_F(GlobalShortcutsTest, UnregisterReleasesEveryGrab) {
    const auto shortcuts = std::vector{parse("Shift+Cmd+V"), parse("Ctrl+5")};
    ASSERT_TRUE(manager_->register_global_shortcuts(shortcuts, recorder()).has_value());
    // A second registration of a registered shortcut is no conflict with itself.
    ASSERT_TRUE(manager_->register_global_shortcuts({parse("Shift+Cmd+V")}, recorder()).has_value());
    ASSERT_TRUE(run_command({"xdotool", "key", "ctrl+5"}));
    // Waiting for the release confirms the grabs are live before they are dropped.
    ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Released) == 1; }));

    ASSERT_TRUE(manager_->unregister_all_global_shortcuts().has_value());
    delivered_.clear();
    ASSERT_TRUE(run_command({"xdotool", "key", "ctrl+5", "shift+super+v"}));
    pump_for(200ms);
    // Neither shortcut may be delivered after unregistering.
    EXPECT_TRUE(delivered_.empty());

    OtherClient other;
    // Every mix of Caps Lock and Num Lock must be free again; any variant still held by the
    // manager would fail with BadAccess here.
    for (const unsigned lock : {0U, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
        EXPECT_TRUE(other.grab(XK_v, ShiftMask | Mod4Mask | lock)) << lock;
        EXPECT_TRUE(other.grab(XK_5, ControlMask | lock)) << lock;
    }
}

// Runs `call` on a thread of its own while the main loop keeps running; the call's result.
ShellResult from_another_thread(const std::function<ShellResult()>& call) {
    // result and done live in this frame, and the join follows the wait, so the thread never
    // outlives them. Release and acquire order result's write before done reads true.
    ShellResult result;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        result = call();
        done.store(true, std::memory_order_release);
    });
    // The loop must keep running during the wait, because the call waits for the main thread to
    // take its request.
    const bool finished = pump_until([&] { return done.load(std::memory_order_acquire); });
    caller.join();
    EXPECT_TRUE(finished) << "the call did not return while the main loop ran";
    return result;
}

TEST_F(GlobalShortcutsTest, CallsFromAnotherThreadAreDoneOnTheMainThread) {
    const auto registered = from_another_thread(
        [&] { return manager_->register_global_shortcuts({parse("Shift+Cmd+V")}, recorder()); });
    ASSERT_TRUE(registered.has_value()) << registered.error();
    ASSERT_TRUE(run_command({"xdotool", "key", "shift+super+v"}));
    ASSERT_TRUE(pump_until([&] { return count(ShortcutState::Released) == 1; }));
    // Even when registered from another thread, the handler runs on the main thread.
    EXPECT_TRUE(delivered_.front().on_main_thread);

    EXPECT_TRUE(from_another_thread([&] { return manager_->unregister_all_global_shortcuts(); }).has_value());
    OtherClient other;
    EXPECT_TRUE(other.grab(XK_v, ShiftMask | Mod4Mask));
}

TEST_F(GlobalShortcutsTest, ACallTheMainLoopDoesNotTakeInTimeIsWithdrawn) {
    std::optional<ShellResult> registered;
    // The main thread waits for the caller instead of running the loop, as a busy or ended loop would.
    std::thread([&] {
        registered = manager_->register_global_shortcuts({parse("Shift+Cmd+V")}, recorder());
    }).join();
    ASSERT_TRUE(registered.has_value());
    ASSERT_FALSE(registered->has_value());
    EXPECT_EQ(registered->error(), "the main thread did not take the request within 2000 ms");
    // The queued request, run now, does nothing: the caller was told it failed.
    pump_for(100ms);
    OtherClient other;
    EXPECT_TRUE(other.grab(XK_v, ShiftMask | Mod4Mask));
}

TEST_F(GlobalShortcutsTest, RefusesAValueNotMadeByTheParser) {
    // A hand-built Shortcut with zero key and modifiers is refused, and the error quotes its text.
    const auto result = manager_->register_global_shortcuts({Shortcut{0, 0, "nothing"}}, recorder());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "'nothing' is not a shortcut of this plug-in");
}

} // namespace
} // namespace brindle::gtk
