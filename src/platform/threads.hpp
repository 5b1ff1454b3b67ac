#pragma once
// What the core needs of the system's threads beyond std::thread: a name the system shows for the
// calling thread, and a thread with a stack of a given size.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace brindle {

class ThreadSupport {
  public:
    virtual ~ThreadSupport() = default;
    // Names the calling thread. Linux keeps only the first 15 bytes; a longer name is cut, never refused.
    virtual void name_current_thread(std::string_view name) = 0;
    // Runs `body` on a new thread with a stack of at least `stack_bytes` and waits until it has returned.
    // The error is the system's text when no such thread could be started; `body` has not run then.
    virtual std::expected<void, std::string> run_with_stack(std::size_t stack_bytes,
                                                            const std::function<void()>& body) = 0;
};

// The threads of this machine, over pthreads (brindle_platform_posix).
ThreadSupport& system_threads();

} // namespace brindle
