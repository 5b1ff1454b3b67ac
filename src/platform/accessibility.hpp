#pragma once
// The Accessibility facilities the core uses: whether the process is trusted to post synthetic input,
// the trust prompt, whether the caret of other applications can be read, and the desktop's switch that
// makes every application show its text fields and carets.

#include "platform/change_signal.hpp"

#include <expected>
#include <string>

namespace brindle {

class Accessibility {
  public:
    virtual ~Accessibility() = default;
    // Asked of the system every time; never cached.
    virtual bool is_process_trusted() = 0;
    // The same question with the prompt option: when the process is not yet trusted, the system shows its
    // own Accessibility permission prompt. Answers whether the process is trusted now.
    virtual bool request_trust_with_prompt() = 0;
    // Whether the caret of other applications can be read now. Without it the overlay has no anchor;
    // recording and pasting go on.
    virtual bool can_read_caret() = 0;
    // Turns on the desktop's assistive technologies; the error says why they could not be.
    virtual std::expected<void, std::string> enable_assistive_technologies() = 0;
    // Announces every change of the two answers above, for a watcher that waits for one instead of asking
    // every period; null where they can change unannounced, and the watcher keeps asking.
    virtual const ChangeSignal* answer_changes() const { return nullptr; }
};

} // namespace brindle
