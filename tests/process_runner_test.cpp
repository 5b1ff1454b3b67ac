#include "platform/process_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace brindle {
namespace {

namespace fs = std::filesystem;

TEST(PosixProcessRunner, PassesTheArgumentAsOneElementWithoutAShell) {
    // `touch` creates a file named exactly by its one argument: blanks, quotes and a command substitution
    // in the name would have been split or run by a shell.
    const fs::path dir = fs::temp_directory_path() / ("brindle-runner-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path target = dir / "a b 'c' $(echo d) ;e";
    const auto runner = make_process_runner("touch");
    ASSERT_TRUE(runner->start_open(target.string()).has_value());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(target) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
    fs::remove_all(dir);
}

TEST(PosixProcessRunner, ReportsAToolThatCannotBeStartedAndRefusesANul) {
    const auto missing = make_process_runner("brindle-no-such-tool-anywhere");
    EXPECT_EQ(missing->start_open("https://brindle.app/").error(), "No such file or directory");
    const auto touch = make_process_runner("touch");
    EXPECT_FALSE(touch->start_open(std::string_view("/tmp/x\0y", 8)).has_value());
}

} // namespace
} // namespace brindle
