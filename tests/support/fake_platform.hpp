#pragma once
// In-memory platform capabilities: a pasteboard whose content, change count and refusals a test sets,
// and an Accessibility trust switch.

#include "lib/base/thread_annotations.hpp"
#include "platform/accessibility.hpp"
#include "platform/pasteboard.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace brindle::testing {

class FakePasteboard final : public Pasteboard {
  public:
    std::int64_t change_count() override;
    std::optional<std::vector<std::uint8_t>> data_for_type(PasteboardType type) override;
    void clear_contents() override;
    bool set_string(std::string_view utf8, PasteboardType type) override;
    bool set_data(const std::uint8_t* data, std::size_t size, PasteboardType type) override;
    bool content_is_concealed() override;
    std::optional<PasteboardContents> read_contents() override;
    bool set_contents(const PasteboardContents& contents) override;
    bool wait_until_requested(std::uint64_t timeout_ms) override;
    // Off unless a test turns it on: then it answers at once whether the count moved from `seen`, and
    // keeps every timeout asked for.
    bool wait_for_change(std::int64_t seen, std::uint64_t timeout_ms) override;
    bool announces_changes() const override { return announces_changes_.load(); }

    // --- test controls: each change of content moves the change count, as a copy would ----------------
    void copy_text(std::string bytes);
    void copy_data(PasteboardType type, std::vector<std::uint8_t> bytes);
    // Offers several types at once (one change).
    void copy(std::optional<std::string> text, std::map<PasteboardType, std::vector<std::uint8_t>> data);
    void set_change_count(std::int64_t count);
    // Marks the content copied last as a secret, or gives it more types, read whole (until the next copy).
    void conceal();
    void offer_whole(PasteboardContents contents);
    // What `set_contents` wrote last ("contents" in `writes()`).
    std::optional<PasteboardContents> written_whole();
    // Answers `wait_until_requested` (default: requested at once); every timeout asked for is kept.
    void set_requested_hook(std::function<bool(std::uint64_t)> hook);
    std::vector<std::uint64_t> requested_waits();
    void refuse_writes(bool refuse);
    void set_announces_changes(bool announces) { announces_changes_ = announces; }
    std::vector<std::uint64_t> change_waits();
    // Runs before every read of a type; a test can block here to model a slow or stuck pasteboard.
    void set_read_hook(std::function<void()> hook);
    // Runs after every write operation, with its name as in `writes()`; outside the pasteboard's lock.
    void set_write_hook(std::function<void(const std::string&)> hook);
    std::optional<std::string> text();
    std::map<PasteboardType, std::vector<std::uint8_t>> data();
    // Every write operation in order ("clear", "string", "png", "tiff").
    std::vector<std::string> writes();

  protected:
    std::optional<std::string> raw_string_for_type(PasteboardType type) override;

  private:
    void run_read_hook();
    void run_write_hook(const std::string& operation);

    std::mutex lock_;
    std::int64_t change_count_ GUARDED_BY(lock_) = 0;
    std::optional<std::string> text_ GUARDED_BY(lock_);
    std::map<PasteboardType, std::vector<std::uint8_t>> data_ GUARDED_BY(lock_);
    bool concealed_ GUARDED_BY(lock_) = false;
    std::optional<PasteboardContents> whole_ GUARDED_BY(lock_);
    std::optional<PasteboardContents> written_whole_ GUARDED_BY(lock_);
    std::function<bool(std::uint64_t)> requested_hook_ GUARDED_BY(lock_);
    std::vector<std::uint64_t> requested_waits_ GUARDED_BY(lock_);
    bool refuse_writes_ GUARDED_BY(lock_) = false;
    std::function<void()> read_hook_ GUARDED_BY(lock_);
    std::function<void(const std::string&)> write_hook_ GUARDED_BY(lock_);
    std::vector<std::string> writes_ GUARDED_BY(lock_);
    std::atomic<bool> announces_changes_{false};
    std::vector<std::uint64_t> change_waits_ GUARDED_BY(lock_);
};

class FakeAccessibility final : public Accessibility {
  public:
    bool is_process_trusted() override {
        if (query_hook) {
            query_hook("trust");
        }
        const bool answer = trusted.load();
        // Models a permission withdrawn while an operation runs: after this many more answers, the
        // process is no longer trusted.
        if (revoke_after_answers.load() > 0 && --revoke_after_answers == 0) {
            trusted = false;
        }
        return answer;
    }
    bool request_trust_with_prompt() override {
        if (query_hook) {
            query_hook("prompt");
        }
        ++prompts;
        return trusted.load();
    }
    bool can_read_caret() override { return caret_readable.load(); }
    const ChangeSignal* answer_changes() const override { return changes; }
    std::expected<void, std::string> enable_assistive_technologies() override {
        ++assistive_switches;
        if (assistive_error) {
            return std::unexpected(*assistive_error);
        }
        return {};
    }
    std::atomic<bool> trusted{true};
    std::atomic<bool> caret_readable{true};
    std::atomic<int> assistive_switches{0};     // how often assistive technologies were switched on
    std::optional<std::string> assistive_error; // the switch's refusal, when set
    std::atomic<int> prompts{0};                // how often the trust prompt was requested
    std::atomic<int> revoke_after_answers{0};   // 0: never
    // Runs before every answer with "trust" or "prompt"; set it before anything asks.
    std::function<void(const char* query)> query_hook;
    // Announces the changes of the answers when set; null: they change unannounced.
    const ChangeSignal* changes = nullptr;
};

} // namespace brindle::testing
