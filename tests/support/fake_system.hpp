#pragma once
// In-memory stand-ins for the platform's small system services: the desktop settings, the bundle
// identifier, the environment, the caret probe's log, the modifiers held now and thread support. Each
// records what it was asked and answers what a test set.

#include "platform/bundle_info.hpp"
#include "platform/diagnostic_log.hpp"
#include "platform/environment.hpp"
#include "platform/keyboard_state.hpp"
#include "platform/system_settings.hpp"
#include "platform/threads.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brindle::testing {

class FakeSystemSettings final : public SystemSettings {
  public:
    std::expected<void, std::string> open_accessibility_settings() override { return open("accessibility"); }
    std::expected<void, std::string> open_input_monitoring_settings() override {
        return open("input monitoring");
    }

    // Every opening from now on fails with `error`; nullopt opens again.
    void refuse(std::optional<std::string> error) {
        std::lock_guard guard(lock_);
        refusal_ = std::move(error);
    }
    // What was opened, in order ("accessibility", "input monitoring").
    std::vector<std::string> opened() {
        std::lock_guard guard(lock_);
        return opened_;
    }

  private:
    std::expected<void, std::string> open(const char* place) {
        std::lock_guard guard(lock_);
        if (refusal_) {
            return std::unexpected(*refusal_);
        }
        opened_.emplace_back(place);
        return {};
    }
    std::mutex lock_;
    std::optional<std::string> refusal_;
    std::vector<std::string> opened_;
};

class FakeBundleInfo final : public BundleInfo {
  public:
    std::optional<std::string> bundle_identifier(std::string_view bundle_path) override {
        std::lock_guard guard(lock_);
        asked_.emplace_back(bundle_path);
        return identifier_;
    }
    void set(std::optional<std::string> identifier) {
        std::lock_guard guard(lock_);
        identifier_ = std::move(identifier);
    }
    // The bundle paths asked about, in order.
    std::vector<std::string> asked() {
        std::lock_guard guard(lock_);
        return asked_;
    }

  private:
    std::mutex lock_;
    std::optional<std::string> identifier_;
    std::vector<std::string> asked_;
};

class FakeEnvironment final : public Environment {
  public:
    std::optional<std::string> variable(std::string_view name) override {
        std::lock_guard guard(lock_);
        const auto it = variables_.find(std::string(name));
        if (it == variables_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    // Sets the variable; nullopt unsets it.
    void set(const std::string& name, std::optional<std::string> value) {
        std::lock_guard guard(lock_);
        if (value) {
            variables_.insert_or_assign(name, std::move(*value));
        } else {
            variables_.erase(name);
        }
    }

  private:
    std::mutex lock_;
    std::map<std::string, std::string> variables_;
};

class FakeDiagnosticLog final : public DiagnosticLog {
  public:
    void append_lines(const std::vector<std::string>& lines) override {
        std::lock_guard guard(lock_);
        for (const std::string& line : lines) {
            text_ += line + "\n";
        }
    }
    // Everything appended so far, each line followed by a newline.
    std::string text() {
        std::lock_guard guard(lock_);
        return text_;
    }

  private:
    std::mutex lock_;
    std::string text_;
};

class FakeKeyboardState final : public KeyboardState {
  public:
    std::optional<std::uint64_t> held_modifier_flags() override {
        std::lock_guard guard(lock_);
        return held_;
    }
    // The FLAG_* bits held from now on; nullopt (as at the start): the state cannot be read.
    void hold(std::optional<std::uint64_t> flags) {
        std::lock_guard guard(lock_);
        held_ = flags;
    }

  private:
    std::mutex lock_;
    std::optional<std::uint64_t> held_;
};

// Names are recorded in order; a large-stack run is an ordinary thread that is joined.
class FakeThreads final : public ThreadSupport {
  public:
    void name_current_thread(std::string_view name) override {
        std::lock_guard guard(lock_);
        names_.emplace_back(name);
    }
    std::expected<void, std::string> run_with_stack(std::size_t stack_bytes,
                                                    const std::function<void()>& body) override {
        {
            std::lock_guard guard(lock_);
            stacks_.push_back(stack_bytes);
            if (refusal_) {
                return std::unexpected(*refusal_);
            }
        }
        std::thread(body).join();
        return {};
    }

    void refuse_threads(std::optional<std::string> error) {
        std::lock_guard guard(lock_);
        refusal_ = std::move(error);
    }
    // Every name given, in order.
    std::vector<std::string> names() {
        std::lock_guard guard(lock_);
        return names_;
    }
    // The stack size of every large-stack run asked for.
    std::vector<std::size_t> stacks() {
        std::lock_guard guard(lock_);
        return stacks_;
    }

  private:
    std::mutex lock_;
    std::optional<std::string> refusal_;
    std::vector<std::string> names_;
    std::vector<std::size_t> stacks_;
};

} // namespace brindle::testing
