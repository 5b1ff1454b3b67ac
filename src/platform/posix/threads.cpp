// Thread support over pthreads: the name the kernel shows for a thread, and a joined thread with a stack
// of a chosen size (std::thread offers neither).

#include "platform/threads.hpp"

#include <algorithm>
#include <cstring>
#include <pthread.h>

namespace brindle {

namespace {

void* run_body(void* raw) {
    (*static_cast<std::function<void()>*>(raw))();
    return nullptr;
}

class PosixThreads final : public ThreadSupport {
  public:
    void name_current_thread(std::string_view name) override {
        // Linux keeps at most 15 bytes of a thread name; the kernel-visible name is the prefix of the full
        // one.
        char kept[16] = {};
        std::memcpy(kept, name.data(), std::min(sizeof kept - 1, name.size()));
        (void)pthread_setname_np(pthread_self(), kept);
    }

    std::expected<void, std::string> run_with_stack(std::size_t stack_bytes,
                                                    const std::function<void()>& body) override {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        int rc = pthread_attr_setstacksize(&attr, stack_bytes);
        pthread_t thread;
        std::function<void()> owned = body; // lives until the join below
        if (rc == 0) {
            rc = pthread_create(&thread, &attr, run_body, &owned);
        }
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            return std::unexpected(std::string(std::strerror(rc)));
        }
        pthread_join(thread, nullptr);
        return {};
    }
};

} // namespace

ThreadSupport& system_threads() {
    static PosixThreads threads;
    return threads;
}

} // namespace brindle
