// Global shortcuts as passive key grabs on the root window, on GDK's own X connection, so that the key
// events arrive through GDK's event source on the main thread. A GDK event filter picks them out.
//
// Three X behaviours shape this file:
// - A grab matches the modifier state exactly, Num Lock and Caps Lock included. Each shortcut is therefore
//   grabbed four times: plain, with Lock, with the Num Lock modifier (found in the modifier map) and with
//   both.
// - A press of a grabbed key activates a keyboard grab that lasts until the key is released. While it
//   lasts every key event goes to Brindle, its own synthetic Ctrl+V included, instead of the focused
//   application. The press therefore ends that grab at once with XUngrabKeyboard. The key's release then
//   goes to the focused window, so the release is seen through XInput2 raw key events, which reach the
//   root window whoever has the keyboard.
// - A held key repeats. GDK turns on detectable auto-repeat (no fake release between the repeated
//   presses), and so does this file. A repeated press still looks like a new one, but only a real press
//   comes with a raw press event, just before it and with the same time stamp: a grabbed press without one
//   is a repeat and is dropped. (Counting presses against releases would not do: Brindle's own paste
//   keystroke presses and releases V while the user may still hold it, and the repeats that follow
//   would then pass for new presses.)

#include "shell/gtk/plugins/global_shortcuts.hpp"

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/plugins/shortcut_text.hpp"

#include <gdk/gdkx.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brindle::gtk {

namespace {

// The modifier bits a shortcut can hold; Lock and Num Lock are matched by the grab variants instead.
constexpr unsigned SHORTCUT_MODIFIER_BITS = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned num_lock_mask(Display* display) {
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    if (num_lock == 0) {
        return 0;
    }
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) {
        return 0;
    }
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) {
                mask = 1U << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

struct Registration {
    Shortcut shortcut;
    KeyCode keycode = 0;
    // The exact modifier states grabbed: the shortcut's own modifiers with each lock variant.
    std::vector<unsigned> grabbed_states;
    std::shared_ptr<ShortcutHandler> handler;
    // Between a delivered press and its release: a release is reported only after a press.
    bool held = false;
};

// The grabs and the event filter; main thread only.
class KeyGrabs {
  public:
    explicit KeyGrabs(GdkDisplay* display)
        : gdk_display_(display), xdisplay_(gdk_x11_display_get_xdisplay(display)),
          root_(DefaultRootWindow(xdisplay_)) {
        Bool supported = False;
        XkbSetDetectableAutoRepeat(xdisplay_, True, &supported);
        find_xinput2();
        // Raw XInput2 events carry no window, so only a filter for all windows sees them.
        gdk_window_add_filter(nullptr, &KeyGrabs::filter, this);
    }

    ~KeyGrabs() {
        gdk_window_remove_filter(nullptr, &KeyGrabs::filter, this);
        (void)unregister_all();
    }

    KeyGrabs(const KeyGrabs&) = delete;
    KeyGrabs& operator=(const KeyGrabs&) = delete;

    ShellResult register_shortcuts(const std::vector<Shortcut>& shortcuts, ShortcutHandler handler) {
        if (xi_opcode_ < 0) {
            return std::unexpected("the X server lacks the XInput2 extension, which Brindle needs to see a "
                                   "shortcut's key being released");
        }
        auto shared_handler = std::make_shared<ShortcutHandler>(std::move(handler));
        const unsigned num_lock = num_lock_mask(xdisplay_);
        std::vector<Registration> added;
        std::vector<std::pair<std::size_t, Shortcut>> rebound; // already registered: no new grab
        const auto undo = [&] {
            for (const auto& r : added) {
                ungrab(r);
            }
        };
        for (const auto& shortcut : shortcuts) {
            auto registration = resolve(shortcut);
            if (!registration) {
                undo();
                return std::unexpected(registration.error());
            }
            if (const auto existing = find(registrations_, shortcut.modifiers, registration->keycode)) {
                rebound.emplace_back(*existing, shortcut);
                continue;
            }
            if (find(added, shortcut.modifiers, registration->keycode)) {
                continue;
            }
            if (auto grabbed = grab(*registration, num_lock); !grabbed) {
                undo();
                return grabbed;
            }
            registration->handler = shared_handler;
            added.push_back(std::move(*registration));
        }
        const bool any = !added.empty() || !registrations_.empty();
        if (auto selected = select_raw_keys(any); !selected) {
            undo();
            return selected;
        }
        for (auto& [index, shortcut] : rebound) {
            registrations_[index].shortcut = std::move(shortcut);
            registrations_[index].handler = shared_handler;
        }
        for (auto& r : added) {
            registrations_.push_back(std::move(r));
        }
        XFlush(xdisplay_);
        return {};
    }

    ShellResult unregister_all() {
        for (const auto& r : registrations_) {
            ungrab(r);
        }
        registrations_.clear();
        (void)select_raw_keys(false);
        XFlush(xdisplay_);
        return {};
    }

  private:
    void find_xinput2() {
        int event_base = 0;
        int error_base = 0;
        int opcode = 0;
        if (!XQueryExtension(xdisplay_, "XInputExtension", &opcode, &event_base, &error_base)) {
            return;
        }
        // GDK may have asked for a version of its own already; the server accepts a repeated query as long
        // as both ask for 2.2 or later, and raw events need no more than 2.0.
        int major = 2;
        int minor = 2;
        gdk_x11_display_error_trap_push(gdk_display_);
        const Status status = XIQueryVersion(xdisplay_, &major, &minor);
        const int error = gdk_x11_display_error_trap_pop(gdk_display_);
        if (error == BadRequest || (error == 0 && status != Success)) {
            return;
        }
        xi_opcode_ = opcode;
    }

    static std::optional<std::size_t> find(const std::vector<Registration>& list, unsigned modifiers,
                                           KeyCode keycode) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].shortcut.modifiers == modifiers && list[i].keycode == keycode) {
                return i;
            }
        }
        return std::nullopt;
    }

    std::expected<Registration, std::string> resolve(const Shortcut& shortcut) const {
        if (shortcut.key == 0 || (shortcut.modifiers & ~SHORTCUT_MODIFIER_BITS) != 0) {
            return std::unexpected("'" + shortcut.text + "' is not a shortcut of this plug-in");
        }
        Registration registration;
        registration.shortcut = shortcut;
        registration.keycode = XKeysymToKeycode(xdisplay_, shortcut.key);
        if (registration.keycode == 0) {
            return std::unexpected("no key of this keyboard types the key of '" + shortcut.text + "'");
        }
        return registration;
    }

    // Grabs every lock variant of one shortcut, or none of them.
    ShellResult grab(Registration& registration, unsigned num_lock) {
        const std::array<unsigned, 4> locks{0U, LockMask, num_lock, LockMask | num_lock};
        for (const unsigned lock : locks) {
            const unsigned state = registration.shortcut.modifiers | lock;
            if (std::find(registration.grabbed_states.begin(), registration.grabbed_states.end(), state) ==
                registration.grabbed_states.end()) {
                registration.grabbed_states.push_back(state);
            }
        }
        gdk_x11_display_error_trap_push(gdk_display_);
        for (const unsigned state : registration.grabbed_states) {
            XGrabKey(xdisplay_, registration.keycode, state, root_, False, GrabModeAsync, GrabModeAsync);
        }
        // Pops with a round trip, so an error of any of the grabs above has arrived.
        const int error = gdk_x11_display_error_trap_pop(gdk_display_);
        if (error == 0) {
            return {};
        }
        ungrab(registration);
        const std::string& text = registration.shortcut.text;
        if (error == BadAccess) {
            return std::unexpected("'" + text + "' is already in use by another application");
        }
        return std::unexpected("'" + text + "' could not be grabbed (X error " + std::to_string(error) + ")");
    }

    // Releases only this client's own grabs: a variant another client holds stays untouched.
    void ungrab(const Registration& registration) {
        gdk_x11_display_error_trap_push(gdk_display_);
        for (const unsigned state : registration.grabbed_states) {
            XUngrabKey(xdisplay_, registration.keycode, state, root_);
        }
        // Pops with a round trip: once this returns, another client can take the keys.
        [[maybe_unused]] const int ignored = gdk_x11_display_error_trap_pop(gdk_display_);
    }

    // Raw key events are selected only while a shortcut is registered, so Brindle does not wake for
    // every key of the user otherwise.
    ShellResult select_raw_keys(bool on) {
        if (xi_opcode_ < 0 || raw_selected_ == on) {
            return {};
        }
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
        if (on) {
            XISetMask(bits.data(), XI_RawKeyPress);
            XISetMask(bits.data(), XI_RawKeyRelease);
        }
        XIEventMask mask;
        // The master keyboard only: every slave's release would come a second time otherwise.
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = static_cast<int>(bits.size());
        mask.mask = bits.data();
        gdk_x11_display_error_trap_push(gdk_display_);
        XISelectEvents(xdisplay_, root_, &mask, 1);
        const int error = gdk_x11_display_error_trap_pop(gdk_display_);
        if (error != 0 && on) {
            return std::unexpected("Brindle could not watch for key releases (X error " +
                                   std::to_string(error) + ")");
        }
        raw_selected_ = on;
        return {};
    }

    static GdkFilterReturn filter(GdkXEvent* gdk_xevent, GdkEvent* /*event*/, gpointer data) {
        auto* self = static_cast<KeyGrabs*>(data);
        auto* xevent = static_cast<XEvent*>(gdk_xevent);
        switch (xevent->type) {
        case KeyPress:
            return self->on_key_press(xevent->xkey);
        case KeyRelease:
            return self->on_core_release(xevent->xkey);
        case GenericEvent:
            self->on_generic_event(xevent->xcookie);
            return GDK_FILTER_CONTINUE;
        default:
            return GDK_FILTER_CONTINUE;
        }
    }

    GdkFilterReturn on_key_press(const XKeyEvent& key) {
        if (key.window != root_) {
            return GDK_FILTER_CONTINUE;
        }
        // The grab itself matched the lock variants; only the shortcut's own modifiers tell shortcuts apart.
        const auto index =
            find(registrations_, key.state & SHORTCUT_MODIFIER_BITS, static_cast<KeyCode>(key.keycode));
        if (!index) {
            return GDK_FILTER_CONTINUE;
        }
        // End the keyboard grab the press activated before anything else, so that no later key, Brindle's
        // own paste keystroke included, is held back from the focused application.
        XUngrabKeyboard(xdisplay_, key.time);
        XFlush(xdisplay_);
        if (last_raw_press_[key.keycode] != key.time) {
            return GDK_FILTER_REMOVE; // an auto-repeat
        }
        auto& registration = registrations_[*index];
        registration.held = true;
        deliver(registration, ShortcutState::Pressed);
        return GDK_FILTER_REMOVE;
    }

    // A release reaches Brindle itself only when it came before the server processed the ungrab; the raw
    // release of the same key has then been handled already.
    GdkFilterReturn on_core_release(const XKeyEvent& key) {
        if (key.window != root_) {
            return GDK_FILTER_CONTINUE;
        }
        const bool ours = std::any_of(registrations_.begin(), registrations_.end(),
                                      [&](const Registration& r) { return r.keycode == key.keycode; });
        if (!ours) {
            return GDK_FILTER_CONTINUE;
        }
        release(static_cast<KeyCode>(key.keycode));
        return GDK_FILTER_REMOVE;
    }

    void on_generic_event(const XGenericEventCookie& cookie) {
        // GDK has fetched the cookie's data before it runs the filters.
        if (cookie.extension != xi_opcode_ || cookie.data == nullptr) {
            return;
        }
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        const auto keycode = static_cast<KeyCode>(raw->detail);
        if (cookie.evtype == XI_RawKeyPress) {
            last_raw_press_[keycode] = raw->time;
        } else if (cookie.evtype == XI_RawKeyRelease) {
            release(keycode);
        }
    }

    void release(KeyCode keycode) {
        // The handler may change the registrations, so each round looks them up afresh.
        for (;;) {
            const auto held =
                std::find_if(registrations_.begin(), registrations_.end(),
                             [&](const Registration& r) { return r.keycode == keycode && r.held; });
            if (held == registrations_.end()) {
                return;
            }
            held->held = false;
            deliver(*held, ShortcutState::Released);
        }
    }

    // Calls the handler with copies: it may register or unregister shortcuts while it runs.
    static void deliver(const Registration& registration, ShortcutState state) {
        const auto handler = registration.handler;
        const Shortcut shortcut = registration.shortcut;
        if (handler && *handler) {
            (*handler)(shortcut, ShortcutEvent{state});
        }
    }

    GdkDisplay* gdk_display_;
    Display* xdisplay_;
    Window root_;
    int xi_opcode_ = -1;
    bool raw_selected_ = false;
    // The time stamp of each key's latest raw press, by keycode.
    std::array<Time, 256> last_raw_press_{};
    std::vector<Registration> registrations_;
};

// How long a caller off the main thread waits for the main loop to take its request.
constexpr std::chrono::milliseconds MAIN_THREAD_LIMIT{2000};

// The manager as the core sees it: callable from any thread, the X work always done on the main thread.
class X11GlobalShortcuts final : public GlobalShortcutManager {
  public:
    explicit X11GlobalShortcuts(GdkDisplay* display) : grabs_(std::make_shared<KeyGrabs>(display)) {}

    std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) override {
        return parse_shortcut_text(text);
    }

    ShellResult register_global_shortcuts(const std::vector<Shortcut>& shortcuts,
                                          ShortcutHandler handler) override {
        return main_.call_within(
            [grabs = std::weak_ptr(grabs_), shortcuts,
             handler = std::move(handler)]() mutable -> ShellResult {
                const auto alive = grabs.lock();
                if (!alive) {
                    return std::unexpected("the global-shortcut plug-in has shut down");
                }
                return alive->register_shortcuts(shortcuts, std::move(handler));
            },
            MAIN_THREAD_LIMIT);
    }

    ShellResult unregister_all_global_shortcuts() override {
        return main_.call_within(
            [grabs = std::weak_ptr(grabs_)]() -> ShellResult {
                const auto alive = grabs.lock();
                return alive ? alive->unregister_all() : ShellResult{};
            },
            MAIN_THREAD_LIMIT);
    }

  private:
    // Made on the main thread with the plug-in; the X work is always done there.
    MainThread main_;
    std::shared_ptr<KeyGrabs> grabs_;
};

} // namespace

std::unique_ptr<GlobalShortcutManager> make_x11_global_shortcuts(GdkDisplay* display) {
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return nullptr;
    }
    return std::make_unique<X11GlobalShortcuts>(display);
}

} // namespace brindle::gtk
