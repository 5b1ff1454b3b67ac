// The start-up step that keeps the history out of core dumps, taken in a child process of the test so
// the test runner itself keeps its limits.

#include "platform/process_hardening.hpp"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindle {
namespace {

TEST(ProcessHardening, SetsTheCoreLimitTo0AndTheProcessNotDumpable) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As a user's shell with `ulimit -c unlimited` would start Brindle.
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_CORE, &unlimited) != 0 || ::prctl(PR_GET_DUMPABLE) != 1) {
            ::_exit(10);
        }
        if (!keep_memory_out_of_core_dumps()) {
            ::_exit(11);
        }
        rlimit after{};
        ::getrlimit(RLIMIT_CORE, &after);
        ::_exit(::prctl(PR_GET_DUMPABLE) != 0 ? 12 : after.rlim_cur != 0 || after.rlim_max != 0 ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: setup, 11: failed, 12: still dumpable, 13: a core limit left";
}

} // namespace
} // namespace brindle
