// The machine's own implementations of the small system interfaces: the diagnostics file, the
// environment and thread support.

#include "platform/diagnostic_log.hpp"
#include "platform/environment.hpp"
#include "platform/threads.hpp"
#include "support/fake_system.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace brindle {
namespace {

TEST(CaretProbeLogPath, FollowsTheXdgStateFolder) {
    static const struct {
        const char* name;
        std::optional<std::string> state_home;
        std::optional<std::string> home;
        std::optional<std::string> path;
    } cases[] = {
        {"state home", "/data/state", "/home/u", "/data/state/brindle/ax-position.log"},
        {"state home with slash", "/data/state/", "/home/u", "/data/state/brindle/ax-position.log"},
        {"unset state home", std::nullopt, "/home/u", "/home/u/.local/state/brindle/ax-position.log"},
        {"empty state home", "", "/home/u/", "/home/u/.local/state/brindle/ax-position.log"},
        {"relative state home", "state", "/home/u", "/home/u/.local/state/brindle/ax-position.log"},
        {"no home", std::nullopt, std::nullopt, std::nullopt},
        {"empty home", "", "", std::nullopt},
        {"state home needs no home", "/s", std::nullopt, "/s/brindle/ax-position.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeEnvironment environment;
        environment.set("XDG_STATE_HOME", c.state_home);
        environment.set("HOME", c.home);
        EXPECT_EQ(caret_probe_log_path(environment), c.path);
    }
}

struct TemporaryFolder {
    TemporaryFolder() {
        char pattern[] = "/tmp/brindle-log-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string path;
};

std::string contents(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FileLog, AppendsLinesAndCreatesMissingFolders) {
    TemporaryFolder folder;
    const std::string file = folder.path + "/state/brindle/ax-position.log";
    const auto log = make_file_log(file);
    log->append_lines({"---- 1 ----", "a=1"});
    log->append_lines({"---- 2 ----"});
    EXPECT_EQ(contents(file), "---- 1 ----\na=1\n---- 2 ----\n");
}

TEST(FileLog, AnUnwritablePlaceOrNoPathWritesNothing) {
    TemporaryFolder folder;
    // A file stands where a folder would have to be.
    const std::string blocker = folder.path + "/state";
    std::ofstream(blocker) << "x";
    make_file_log(blocker + "/brindle/ax-position.log")->append_lines({"line"});
    EXPECT_EQ(std::filesystem::file_size(blocker), 1u);

    make_file_log(std::nullopt)->append_lines({"line"});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

TEST(ProcessEnvironment, ReadsTheProcessVariables) {
    ::setenv("BRINDLE_TEST_VARIABLE", "", 1);
    EXPECT_EQ(process_environment().variable("BRINDLE_TEST_VARIABLE"), "");
    ::unsetenv("BRINDLE_TEST_VARIABLE");
    EXPECT_EQ(process_environment().variable("BRINDLE_TEST_VARIABLE"), std::nullopt);
    EXPECT_EQ(process_environment().variable(std::string_view("HOME\0X", 6)), std::nullopt);
}

TEST(SystemThreads, NamesTheCallingThreadAndRunsOnAGivenStack) {
    std::string name;
    std::size_t stack = 0;
    // More than the default of 8 MiB, so a stack of the default size does not pass for it.
    const auto ran = system_threads().run_with_stack(32 * 1024 * 1024, [&] {
        // Linux keeps 15 bytes of a thread's name.
        system_threads().name_current_thread("brindle-clipboard-read");
        char kept[32] = {};
        pthread_getname_np(pthread_self(), kept, sizeof kept);
        name = kept;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(name, "brindle-clipboa");
    // At least what was asked for: glibc may hand out a larger stack it kept from an earlier thread.
    EXPECT_GE(stack, 32u * 1024 * 1024);

    // A stack the system cannot give is refused with its text, and the body does not run.
    bool body_ran = false;
    const auto refused = system_threads().run_with_stack(1, [&] { body_ran = true; });
    EXPECT_FALSE(refused);
    EXPECT_FALSE(body_ran);
}

} // namespace
} // namespace brindle
