// The diagnostics file holds what the caret probe read from other programs' windows, so it and the
// folders Brindle makes for it are the user's alone, whatever the umask.

#include "platform/diagnostic_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace brindle {
namespace {

unsigned mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/brindle-modes-XXXXXX";
        path = ::mkdtemp(pattern);
        ::chmod(path.c_str(), 0755);
        // The usual umask, which alone would leave the log readable by everyone.
        saved_umask = ::umask(022);
    }
    ~Scratch() {
        ::umask(saved_umask);
        std::filesystem::remove_all(path);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string path;
    mode_t saved_umask = 0;
};

TEST(FileLogModes, NewFoldersAre0700AndTheFileIs0600) {
    Scratch scratch;
    const std::string file = scratch.path + "/state/brindle/ax-position.log";
    make_file_log(file)->append_lines({"line"});
    EXPECT_EQ(mode_of(scratch.path + "/state"), 0700u);
    EXPECT_EQ(mode_of(scratch.path + "/state/brindle"), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(scratch.path), 0755u) << "a folder that was there is not Brindle's to change";
}

TEST(FileLogModes, ALogLeftReadableByOthersIsNarrowedAndKept) {
    Scratch scratch;
    const std::string file = scratch.path + "/ax-position.log";
    std::ofstream(file) << "old\n";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    make_file_log(file)->append_lines({"new"});
    EXPECT_EQ(mode_of(file), 0600u);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old\nnew\n");
}

} // namespace
} // namespace brindle
