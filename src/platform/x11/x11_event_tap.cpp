#include "platform/x11/x11_event_tap.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace brindle::x11 {

namespace {

thread_local X11EventTap* current_tap = nullptr;

// The keys a Confirm Paste session swallows.
constexpr KeySym SWALLOWABLE[] = {XK_Return, XK_KP_Enter, XK_Escape, XK_Up, XK_Down};

// How long a hold waits for the loop to have grabbed the keys.
constexpr std::chrono::milliseconds HOLD_LIMIT{250};

Bool is_press_of(Display*, XEvent* event, XPointer code) {
    return event->type == KeyPress && event->xkey.keycode == *reinterpret_cast<unsigned*>(code) ? True
                                                                                                : False;
}

// The mask of the modifier row that holds Num Lock (Mod2 in most maps).
unsigned num_lock_mask(Display* display) {
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    unsigned mask = 0;
    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
        for (int row = 0; row < 8; ++row) {
            for (int i = 0; i < modifiers->max_keypermod; ++i) {
                if (num_lock != 0 && modifiers->modifiermap[row * modifiers->max_keypermod + i] == num_lock) {
                    mask = 1u << row;
                }
            }
        }
        XFreeModifiermap(modifiers);
    }
    return mask;
}

} // namespace

X11EventTaps::X11EventTaps(KeyboardShared& shared, bool available) : shared_(shared), available_(available) {}

X11EventTaps::~X11EventTaps() {
    {
        MutexLock guard(lock_);
        stopping_ = true; // no loop starts any more
    }
    stop_all();
}

std::unique_ptr<KeyboardEventTap> X11EventTaps::create_event_tap(KeyboardTapCallback callback) {
    if (!available_ || !callback) {
        return nullptr;
    }
    auto connection = XConnection::open();
    if (!connection) {
        return nullptr;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension((*connection)->display(), "XInputExtension", &opcode, &event, &error)) {
        return nullptr;
    }
    int major = 2;
    int minor = 2; // raw events reach the root window also while another client grabs the keyboard
    if (XIQueryVersion((*connection)->display(), &major, &minor) != Success || major < 2) {
        return nullptr;
    }
    return std::make_unique<X11EventTap>(*this, std::move(*connection), opcode, std::move(callback));
}

void X11EventTaps::run_current_run_loop() {
    X11EventTap* tap = current_tap;
    if (tap == nullptr) {
        return;
    }
    {
        MutexLock guard(lock_);
        if (stopping_) {
            return;
        }
        ++running_loops_;
    }
    tap->run();
    {
        MutexLock guard(lock_);
        --running_loops_;
    }
    loops_changed_.notify_all();
}

void X11EventTaps::stop_all() {
    MutexLock guard(lock_);
    for (X11EventTap* tap : taps_) {
        tap->stop();
    }
    shared_.tap_wake().wake();
    // The loops run on threads of the core; they leave at once when woken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (running_loops_ != 0 && loops_changed_.wait_until(lock_, deadline) != std::cv_status::timeout) {
    }
}

void X11EventTaps::hold_confirm_keys(bool held) {
    MutexLock guard(lock_);
    confirm_keys_wanted_.store(held);
    const std::uint64_t request = hold_requested_.fetch_add(1) + 1;
    shared_.tap_wake().wake();
    if (!held) {
        return; // takes effect at once in the loop; nothing waits on it
    }
    // The loop answers within moments; without a running loop there is nothing to wait for.
    const auto deadline = std::chrono::steady_clock::now() + HOLD_LIMIT;
    while (hold_applied_ < request && running_loops_ != 0) {
        if (hold_changed_.wait_until(lock_, deadline) == std::cv_status::timeout) {
            break;
        }
    }
}

void X11EventTaps::hold_applied(std::uint64_t request) {
    {
        MutexLock guard(lock_);
        if (request <= hold_applied_) {
            return;
        }
        hold_applied_ = request;
    }
    hold_changed_.notify_all();
}

void X11EventTaps::enabled(X11EventTap* tap) {
    MutexLock guard(lock_);
    taps_.push_back(tap);
    if (stopping_) {
        tap->stop();
    }
}

void X11EventTaps::released(X11EventTap* tap) {
    MutexLock guard(lock_);
    std::erase(taps_, tap);
}

X11EventTap::X11EventTap(X11EventTaps& owner, std::unique_ptr<XConnection> connection, int xi_opcode,
                         KeyboardTapCallback callback)
    : owner_(owner), connection_(std::move(connection)), xi_opcode_(xi_opcode),
      callback_(std::move(callback)) {}

X11EventTap::~X11EventTap() {
    if (enabled_) {
        owner_.released(this);
        owner_.shared_.set_fence_window(None);
        if (current_tap == this) {
            current_tap = nullptr;
        }
    }
    if (grabs_on_) {
        set_grabs(false);
    }
}

bool X11EventTap::create_run_loop_source() {
    if (!owner_.shared_.tap_wake().valid()) {
        return false;
    }
    fence_window_ = create_private_window(*connection_);
    fence_atom_ = connection_->atom("_BRINDLE_FENCE");
    return connection_->sync_without_error();
}

void X11EventTap::add_to_current_run_loop_and_enable() {
    Display* display = connection_->display();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, connection_->root(), &mask, 1);
    refresh_map();
    char keys[32];
    XQueryKeymap(display, keys);
    // Whatever is down when the tap starts is the user's.
    user_keys_ = key_set_of_keymap(keys);
    owner_.shared_.reset_user_keys(user_keys_);
    XSync(display, False);
    owner_.shared_.set_fence_window(fence_window_);
    current_tap = this;
    enabled_ = true;
    owner_.enabled(this);
}

void X11EventTap::stop() {
    stop_.store(true);
    owner_.shared_.tap_wake().wake();
}

void X11EventTap::refresh_map() {
    map_ = read_keyboard_map(connection_->display());
}

void X11EventTap::run() {
    Display* display = connection_->display();
    WakePipe& wake = owner_.shared_.tap_wake();
    serve();
    while (!stop_.load()) {
        wait_for_events(*connection_, -1, wake.read_fd());
        wake.drain();
        if (stop_.load()) {
            break;
        }
        serve();
    }
    if (grabs_on_) {
        set_grabs(false);
    }
    XSync(display, False);
}

void X11EventTap::dispatch(XEvent& event) {
    Display* display = connection_->display();
    switch (event.type) {
    case GenericEvent:
        if (event.xcookie.extension == xi_opcode_ && XGetEventData(display, &event.xcookie)) {
            const int type = event.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                on_raw(static_cast<unsigned>(raw->detail), type == XI_RawKeyPress);
            }
            XFreeEventData(display, &event.xcookie);
        }
        break;
    case KeyPress:
        // A grabbed press whose raw event did not come first (an auto-repeat, for one).
        decide_grabbed(event.xkey);
        break;
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        refresh_map();
        if (grabs_on_) {
            set_grabs(false);
            set_grabs(true);
        }
        break;
    case ClientMessage:
        if (event.xclient.window == fence_window_ && event.xclient.message_type == fence_atom_) {
            const auto low = static_cast<std::uint64_t>(event.xclient.data.l[0]) & 0xFFFFFFFF;
            const auto high = static_cast<std::uint64_t>(event.xclient.data.l[1]) & 0xFFFFFFFF;
            owner_.shared_.fence_seen((high << 32) | low);
        }
        break;
    default:
        break;
    }
}

void X11EventTap::on_raw(unsigned code, bool press) {
    if (owner_.shared_.take_posted(code, press)) {
        return; // Brindle's own keystroke
    }
    user_keys_.set(code, press);
    owner_.shared_.set_user_key(code, press);
    const std::uint64_t flags = map_.flags_of_keys(user_keys_);
    if (map_.is_modifier(code)) {
        (void)callback_(KeyboardEventType::FlagsChanged, map_.mac_code[code], flags);
        return;
    }
    if (!press) {
        return;
    }
    if (grabs_on_ && grabbed_keys_.has(code)) {
        // The grab's own press was made by the server together with this raw event; once a round trip
        // has passed it is in the queue, unless the grab did not activate.
        Display* display = connection_->display();
        XSync(display, False);
        XEvent grabbed;
        if (XCheckIfEvent(display, &grabbed, &is_press_of, reinterpret_cast<XPointer>(&code))) {
            decide_grabbed(grabbed.xkey);
            return;
        }
    }
    (void)callback_(KeyboardEventType::KeyDown, map_.mac_code[code], flags);
}

void X11EventTap::decide_grabbed(const XKeyEvent& event) {
    Display* display = connection_->display();
    const TapVerdict verdict = callback_(KeyboardEventType::KeyDown, map_.mac_code[event.keycode & 0xFF],
                                         map_.flags_of_keys(user_keys_));
    if (verdict == TapVerdict::Swallow) {
        XAllowEvents(display, AsyncKeyboard, event.time);
        // The grab would last until the key is released and take every key meanwhile, Brindle's own
        // paste included; the release goes to the focused window instead.
        XUngrabKeyboard(display, event.time);
    } else {
        XAllowEvents(display, ReplayKeyboard, event.time);
    }
    XFlush(display);
}

void X11EventTap::serve() {
    const std::uint64_t request = owner_.hold_requested_.load();
    set_grabs(owner_.confirm_keys_wanted_.load());
    // Every key event the server sent before the grabs took effect is in the queue after set_grabs' round
    // trip. It reaches the callback before the hold is answered, so the core, which opens its session
    // only after that answer, sees it as a key of no confirm session: such a key goes to the application
    // and commits nothing. A key pressed later is held by the grab until the callback has decided.
    Display* display = connection_->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        dispatch(event);
    }
    owner_.hold_applied(request);
}

void X11EventTap::set_grabs(bool on) {
    if (on == grabs_on_) {
        return;
    }
    Display* display = connection_->display();
    const Window root = connection_->root();
    if (!on) {
        for (unsigned code = 0; code < 256; ++code) {
            if (grabbed_keys_.has(code)) {
                XUngrabKey(display, static_cast<int>(code), AnyModifier, root);
            }
        }
        grabbed_keys_ = KeySet{};
        grabs_on_ = false;
        XSync(display, False);
        return;
    }
    const unsigned num_lock = num_lock_mask(display);
    const unsigned locks[4] = {0, LockMask, num_lock, LockMask | num_lock};
    const unsigned modifiers[4] = {ShiftMask, ControlMask, Mod1Mask, Mod4Mask};
    for (const KeySym keysym : SWALLOWABLE) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        if (code == 0) {
            continue;
        }
        grabbed_keys_.set(code, true);
        // Every combination of the four modifiers, with and without the lock states. A combination
        // another client holds is refused (and the error ignored); that press reaches its grabber.
        for (unsigned combination = 0; combination < 16; ++combination) {
            unsigned mask = 0;
            for (unsigned bit = 0; bit < 4; ++bit) {
                if ((combination >> bit) & 1) {
                    mask |= modifiers[bit];
                }
            }
            for (const unsigned lock : locks) {
                XGrabKey(display, code, mask | lock, root, False, GrabModeAsync, GrabModeSync);
            }
        }
    }
    grabs_on_ = true;
    XSync(display, False);
}

} // namespace brindle::x11
