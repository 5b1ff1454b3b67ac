#pragma once
// In-memory keyboard: synthetic events are recorded when posted (key code, direction, flags and the
// clock's time), and event creation can be made to fail. The listen access answers and the event tap
// are set by a test; a created tap keeps its callback so a test can feed it events.

#include "platform/clock.hpp"
#include "platform/event_tap.hpp"
#include "platform/listen_access.hpp"
#include "platform/synthetic_keyboard.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindle::testing {

struct PostedKeyEvent {
    std::uint16_t key_code = 0;
    KeyDirection direction = KeyDirection::Down;
    std::uint64_t flags = 0;
    std::uint64_t at_ms = 0;
    friend bool operator==(const PostedKeyEvent&, const PostedKeyEvent&) = default;
};

class FakeSyntheticKeyboard final : public SyntheticKeyboard {
  public:
    explicit FakeSyntheticKeyboard(Clock& clock) : clock_(clock) {}

    std::unique_ptr<SyntheticKeyEvent> create_keyboard_event(std::uint16_t key_code,
                                                             KeyDirection direction) override;
    void post_event(const SyntheticKeyEvent& event) override;

    // --- test controls ---------------------------------------------------------------------------
    // From now on, creating an event in `direction` yields nothing.
    void fail_creation(std::optional<KeyDirection> direction);
    // Runs after every post, with the posted event.
    void set_post_hook(std::function<void(const PostedKeyEvent&)> hook);
    std::vector<PostedKeyEvent> posted();
    // Events created and not yet released.
    int live_events() const { return live_.load(); }

  private:
    class Event;

    Clock& clock_;
    std::mutex lock_;
    std::optional<KeyDirection> failing_;
    std::function<void(const PostedKeyEvent&)> hook_;
    std::vector<PostedKeyEvent> posted_;
    std::atomic<int> live_{0};
};

class FakeListenAccess final : public ListenAccess {
  public:
    bool preflight_listen_event_access() override {
        ++preflights;
        return preflight.load();
    }
    bool request_listen_event_access() override {
        ++requests;
        return request.load();
    }

    std::atomic<bool> preflight{true};
    std::atomic<bool> request{true};
    std::atomic<int> preflights{0};
    std::atomic<int> requests{0};
};

class FakeEventTaps final : public KeyboardEventTaps {
  public:
    std::unique_ptr<KeyboardEventTap> create_event_tap(KeyboardTapCallback callback) override;
    void run_current_run_loop() override;
    void hold_confirm_keys(bool held) override;

    // --- test controls ---------------------------------------------------------------------------
    // Whether the confirm keys are held now, and every hold call in order.
    bool confirm_keys_held();
    std::vector<bool> hold_calls();
    // Runs inside every hold call, with its argument.
    void set_hold_hook(std::function<void(bool)> hook);
    std::atomic<bool> refuse_tap{false};
    std::atomic<bool> refuse_source{false};
    // What happened, in order: "create_event_tap", "create_run_loop_source", "add_and_enable",
    // "release_tap", "run_loop".
    std::vector<std::string> calls();
    // Feeds one event to the installed tap's callback; nothing when no tap is installed and enabled.
    std::optional<TapVerdict> send(KeyboardEventType type, std::uint16_t key_code, std::uint64_t flags);
    // Makes the run loop block until `stop_run_loop` (by default it returns at once).
    void block_run_loop(bool block);
    void stop_run_loop();

  private:
    class Tap;
    void log(std::string entry);

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::string> calls_;
    KeyboardTapCallback enabled_callback_;
    std::vector<bool> hold_calls_;
    std::function<void(bool)> hold_hook_;
    bool block_ = false;
    bool stopped_ = false;
};

} // namespace brindle::testing
