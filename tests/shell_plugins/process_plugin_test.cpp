/*
 * Tests the process plug-in returned by make_process_plugin. exit must pass a code from 0 to 255
 * to the callback and answer null; bad arguments and unknown commands must come back as errors
 * without calling it; restart must run the same binary again with the same arguments. For the
 * restart test, the parent launches this test binary as a child with RESTART_MARK set. The child
 * reruns the same test, sees the variable and enters restart_child. The child's two runs pass
 * state through the mark file, which the parent reads at the end.
 */
#include "desktop.hpp"
#include "shell/gtk/plugins/process_plugin.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace brindle::gtk {
namespace {

using namespace testing;

// A missing or null code counts as 0.
TEST(ProcessPlugin, ExitHandsTheCodeToTheLoop) {
    const struct {
        std::string_view args;
        int code;
    } cases[] = {{"{}", 0}, {R"({"code": null})", 0}, {R"({"code": 3})", 3}, {R"({"code": 255})", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::optional<int> exited;
        Answer answer;
        const auto plugin = make_process_plugin([&](int code) { exited = code; });
        // The reply arrives through into(answer), and exited records what the callback received.
        plugin.handle("exit", c.args, into(answer));
        EXPECT_EQ(exited, c.code);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, "null");
    }
}

// Out-of-range values, fractions, strings and the largest 64-bit unsigned value all get the same
// range message, and the callback must never run.
TEST(ProcessPlugin, RefusesBadArgumentsAndKeepsRunning) {
    const std::string range =
        "Invalid arguments for plugin:process|exit: `code` must be a whole number from 0 to 255";
    const struct {
        std::string_view command;
        std::string_view args;
        std::string error;
    } cases[] = {
        {"exit", R"({"code": 256})", range},
        {"exit", R"({"code": -1})", range},
        {"exit", R"({"code": 1.5})", range},
        {"exit", R"({"code": "1"})", range},
        {"exit", R"({"code": 18446744073709551615})", range},
        {"exit", "[0]", "Invalid arguments for plugin:process|exit: the arguments must be a JSON object"},
        {"exit", "", "Invalid arguments for plugin:process|exit: the arguments are not valid JSON"},
        {"restart", "null",
         "Invalid arguments for plugin:process|restart: the arguments must be a JSON object"},
        {"kill", "{}", "Unknown command plugin:process|kill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
        bool exited = false;
        Answer answer;
        const auto plugin = make_process_plugin([&](int) { exited = true; });
        plugin.handle(c.command, c.args, into(answer));
        EXPECT_FALSE(exited);
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->has_value());
        EXPECT_EQ(answer->error().message, c.error);
        // Only the unknown command gets UnknownCommand; every other case here is InvalidArguments.
        EXPECT_EQ(answer->error().code,
                  c.command == "kill" ? ErrorCode::UnknownCommand : ErrorCode::InvalidArguments);
    }
}

constexpr const char* RESTART_MARK = "BRINDLE_TEST_RESTART_MARK";

// Returns an empty string when the file cannot be opened, and the child takes that as its first
// run.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// In the child process: the first run opens a descriptor without close-on-exec and restarts; the run
// after the restart writes down its arguments and whether that descriptor came along.
[[noreturn]] void restart_child(const char* mark) {
    std::istringstream state(read_file(mark));
    std::string stage;
    int leaked_fd = -1;
    // On the first run the parent has already removed the mark, so stage stays empty and leaked_fd
    // stays -1.
    state >> stage >> leaked_fd;
    if (stage == "started") {
        std::ofstream out(mark);
        out << "restarted";
        for (const auto& argument : ::testing::internal::GetArgvs()) {
            out << " " << argument;
        }
        // F_GETFD fails on a descriptor that is not open, so fd-closed means descriptor 200 did
        // not reach the restarted process.
        out << (fcntl(leaked_fd, F_GETFD) == -1 ? " fd-closed" : " fd-inherited");
        out.close();
        // _Exit ends the child at once, without destructors, atexit handlers or a test report.
        std::_Exit(0);
    }
    // A high number, which the new process does not reuse for a descriptor of its own; dup2 leaves
    // close-on-exec off.
    constexpr int fd = 200;
    dup2(open("/dev/null", O_RDONLY), fd);
    // Written before the restart so the next run of this process finds stage "started" and the
    // descriptor number.
    std::ofstream(mark) << "started " << fd;
    Answer answer;
    const auto plugin = make_process_plugin([](int) {});
    plugin.handle("restart", "{}", into(answer));
    // Reached only when restart returns instead of replacing the process; the mark then holds the
    // error, which fails the parent's comparison.
    std::ofstream(mark) << "not restarted: "
                        << (answer && !answer->has_value() ? answer->error().message : "no answer");
    std::_Exit(1);
}

TEST(ProcessPlugin, RestartRunsTheBinaryAgainWithItsArguments) {
    if (const char* mark = std::getenv(RESTART_MARK)) {
        restart_child(mark);
    }
    // The parent's pid keeps this mark apart from other runs, and removing a stale file keeps the
    // child from skipping its first stage.
    const auto mark =
        std::filesystem::temp_directory_path() / ("brindle-restart-" + std::to_string(getpid()));
    std::filesystem::remove(mark);
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=ProcessPlugin.RestartRunsTheBinaryAgainWithItsArguments";
    // The filter limits the child to this one test, and the variable sends it into restart_child;
    // the child gets 30 seconds.
    const auto result = run_command({self, filter}, 30s, {std::string(RESTART_MARK) + "=" + mark.string()});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(read_file(mark), "restarted " + self + " " + filter + " fd-closed");
    std::filesystem::remove(mark);
}

} // namespace
} // namespace brindle::gtk
