/*
 * Implements the fake keyboard and event taps. Each created event adds one to live_ until it is
 * destroyed. post_event stamps each event with the clock's time and records it, then calls the
 * post hook outside lock_. Taps write their lifecycle into the owner's calls_, and once enabled
 * they leave their callback with the owner so send can feed it events. run_current_run_loop waits
 * on wake_ while block_ is set and stop_run_loop has not been called.
 */
#include "support/fake_keyboard.hpp"

namespace brindle::testing {

// Adds to the shared counter on construction and subtracts on destruction, so live_events counts
// events not yet released. post_event reads the fields directly.
class FakeSyntheticKeyboard::Event final : public SyntheticKeyEvent {
  public:
    Event(std::atomic<int>& live, std::uint16_t key_code, KeyDirection direction)
        : live_(live), key_code_(key_code), direction_(direction) {
        ++live_;
    }
    ~Event() override { --live_; }
    void set_flags(std::uint64_t flags) override { flags_ = flags; }

    std::atomic<int>& live_;
    std::uint16_t key_code_;
    KeyDirection direction_;
    std::uint64_t flags_ = 0;
};

std::unique_ptr<SyntheticKeyEvent> FakeSyntheticKeyboard::create_keyboard_event(std::uint16_t key_code,
                                                                                KeyDirection direction) {
    {
        std::lock_guard guard(lock_);
        // Only the direction chosen by fail_creation fails, and nullopt lets both directions
        // through.
        if (failing_ == direction) {
            return nullptr;
        }
    }
    return std::make_unique<Event>(live_, key_code, direction);
}

void FakeSyntheticKeyboard::post_event(const SyntheticKeyEvent& event) {
    // Every posted event is taken to come from this keyboard's create_keyboard_event.
    const auto& e = static_cast<const Event&>(event);
    PostedKeyEvent posted{e.key_code_, e.direction_, e.flags_, clock_.current_time_ms()};
    std::function<void(const PostedKeyEvent&)> hook;
    {
        std::lock_guard guard(lock_);
        posted_.push_back(posted);
        hook = hook_;
    }
    if (hook) {
        hook(posted);
    }
}

void FakeSyntheticKeyboard::fail_creation(std::optional<KeyDirection> direction) {
    std::lock_guard guard(lock_);
    failing_ = direction;
}

void FakeSyntheticKeyboard::set_post_hook(std::function<void(const PostedKeyEvent&)> hook) {
    std::lock_guard guard(lock_);
    hook_ = std::move(hook);
}

std::vector<PostedKeyEvent> FakeSyntheticKeyboard::posted() {
    std::lock_guard guard(lock_);
    return posted_;
}

class FakeEventTaps::Tap final : public KeyboardEventTap {
  public:
    Tap(FakeEventTaps& owner, KeyboardTapCallback callback) : owner_(owner), callback_(std::move(callback)) {}
    // Releasing a tap only logs. The owner's enabled callback stays in place.
    ~Tap() override { owner_.log("release_tap"); }

    bool create_run_loop_source() override {
        owner_.log("create_run_loop_source");
        return !owner_.refuse_source.load();
    }
    // A later enabled tap replaces any earlier callback.
    void add_to_current_run_loop_and_enable() override {
        owner_.log("add_and_enable");
        std::lock_guard guard(owner_.lock_);
        owner_.enabled_callback_ = callback_;
    }

  private:
    FakeEventTaps& owner_;
    KeyboardTapCallback callback_;
};

std::unique_ptr<KeyboardEventTap> FakeEventTaps::create_event_tap(KeyboardTapCallback callback) {
    log("create_event_tap");
    if (refuse_tap.load()) {
        return nullptr;
    }
    return std::make_unique<Tap>(*this, std::move(callback));
}

// Returns at once unless block_ is set. Once stopped_ is set, every later call returns at once,
// since nothing clears it.
void FakeEventTaps::run_current_run_loop() {
    log("run_loop");
    std::unique_lock guard(lock_);
    wake_.wait(guard, [this] { return !block_ || stopped_; });
}

void FakeEventTaps::hold_confirm_keys(bool held) {
    std::function<void(bool)> hook;
    {
        std::lock_guard guard(lock_);
        hold_calls_.push_back(held);
        hook = hold_hook_;
    }
    if (hook) {
        hook(held);
    }
}

// False before any hold call, otherwise the argument of the latest call.
bool FakeEventTaps::confirm_keys_held() {
    std::lock_guard guard(lock_);
    return !hold_calls_.empty() && hold_calls_.back();
}

std::vector<bool> FakeEventTaps::hold_calls() {
    std::lock_guard guard(lock_);
    return hold_calls_;
}

void FakeEventTaps::set_hold_hook(std::function<void(bool)> hook) {
    std::lock_guard guard(lock_);
    hold_hook_ = std::move(hook);
}

void FakeEventTaps::log(std::string entry) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(entry));
}

std::vector<std::string> FakeEventTaps::calls() {
    std::lock_guard guard(lock_);
    return calls_;
}

// The callback is copied under the lock and called outside it, so it may call back into this
// object.
std::optional<TapVerdict> FakeEventTaps::send(KeyboardEventType type, std::uint16_t key_code,
                                              std::uint64_t flags) {
    KeyboardTapCallback callback;
    {
        std::lock_guard guard(lock_);
        callback = enabled_callback_;
    }
    if (!callback) {
        return std::nullopt;
    }
    return callback(type, key_code, flags);
}

void FakeEventTaps::block_run_loop(bool block) {
    std::lock_guard guard(lock_);
    block_ = block;
}

// Notifies after releasing the lock, so woken waiters can take it at once.
void FakeEventTaps::stop_run_loop() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    wake_.notify_all();
}

} // namespace brindle::testing
