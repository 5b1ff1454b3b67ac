/*
 * Builds a Platform whose accessibility, listen-access, event-tap, pasteboard and
 * synthetic-keyboard members point at stub objects that refuse or ignore each request, while
 * running processes goes to system_process_runner(). The stubs keep no state, so the single static
 * instance of each can back every Platform this function returns, and copies of it share them.
 */
#include "desktop/unavailable_platform.hpp"

namespace brindle::desktop {

namespace {

class NoAccessibility final : public Accessibility {
  public:
    bool is_process_trusted() override { return false; }
    bool request_trust_with_prompt() override { return false; }
};

class NoListenAccess final : public ListenAccess {
  public:
    bool preflight_listen_event_access() override { return false; }
    bool request_listen_event_access() override { return false; }
};

class NoEventTaps final : public KeyboardEventTaps {
  public:
    // A null tap is the only answer, so a caller must check the result before using it;
    // run_current_run_loop returns at once rather than blocking.
    std::unique_ptr<KeyboardEventTap> create_event_tap(KeyboardTapCallback) override { return nullptr; }
    void run_current_run_loop() override {}
};

class NoPasteboard final : public Pasteboard {
  public:
    // A change count fixed at 0 never moves, so anything comparing counts to notice a new copy
    // never sees one.
    std::int64_t change_count() override { return 0; }
    std::optional<std::vector<std::uint8_t>> data_for_type(PasteboardType) override { return std::nullopt; }
    void clear_contents() override {}
    bool set_string(std::string_view, PasteboardType) override { return false; }
    bool set_data(const std::uint8_t*, std::size_t, PasteboardType) override { return false; }

  protected:
    std::optional<std::string> raw_string_for_type(PasteboardType) override { return std::nullopt; }
};

class NoSyntheticKeyboard final : public SyntheticKeyboard {
  public:
    std::unique_ptr<SyntheticKeyEvent> create_keyboard_event(std::uint16_t, KeyDirection) override {
        return nullptr;
    }
    void post_event(const SyntheticKeyEvent&) override {}
};

} // namespace

Platform unavailable_platform() {
    // Process-long objects: the platform lives as long as Brindle does.
    static NoAccessibility accessibility;
    static NoListenAccess listen_access;
    static NoEventTaps event_taps;
    static NoPasteboard pasteboard;
    static NoSyntheticKeyboard keyboard;
    Platform platform;
    platform.accessibility = &accessibility;
    platform.listen_access = &listen_access;
    platform.event_taps = &event_taps;
    platform.pasteboard = &pasteboard;
    platform.synthetic_keyboard = &keyboard;
    platform.process_runner = &system_process_runner();
    return platform;
}

} // namespace brindle::desktop
