#pragma once
// The Accessibility facilities the core uses: whether the process is trusted to post synthetic input and
// read the focused element, and the trust prompt.

namespace brindle {

class Accessibility {
  public:
    virtual ~Accessibility() = default;
    // Asked of the system every time; never cached.
    virtual bool is_process_trusted() = 0;
};

} // namespace brindle
