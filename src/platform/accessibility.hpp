#pragma once
// The Accessibility facilities the core uses: whether the process is trusted to post synthetic input and
// read the focused element, and the trust prompt.

namespace brindle {

class Accessibility {
  public:
    virtual ~Accessibility() = default;
    // Asked of the system every time; never cached.
    virtual bool is_process_trusted() = 0;
    // The same question with the prompt option: when the process is not yet trusted, the system shows its
    // own Accessibility permission prompt. Answers whether the process is trusted now.
    virtual bool request_trust_with_prompt() = 0;
};

} // namespace brindle
