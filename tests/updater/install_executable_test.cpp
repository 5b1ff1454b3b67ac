/*
 * Tests replace_executable on files in temporary directories. The new content must be renamed over
 * the target. It keeps the target's permission bits without any set-user-ID or set-group-ID bit,
 * and a symbolic link is followed to the real file. No temporary file may be left behind after
 * success or failure. names_in lists a directory sorted, so a leftover file shows as an extra
 * name. stat_of uses lstat, so a link is examined itself.
 */
#include "shell/updater/install_executable.hpp"

#include "test_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace brindle::updater {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat stat_of(const fs::path& path) {
    struct stat s {};
    EXPECT_EQ(::lstat(path.c_str(), &s), 0) << path;
    return s;
}

// Running the replaced script checks that the kept 0750 bits still let it execute.
TEST(ReplaceExecutable, PutsTheNewFileInPlaceWithTheOldPermissions) {
    testing::TempDir dir;
    const auto target = dir.path() / "brindle";
    testing::write_file(target, "#!/bin/sh\necho old\n");
    fs::permissions(target, fs::perms(0750));
    const auto before = stat_of(target);

    const std::string content = "#!/bin/sh\necho new\n";
    const auto replaced = replace_executable(target, testing::bytes_of(content));
    ASSERT_TRUE(replaced) << replaced.error();

    EXPECT_EQ(testing::read_file(target), content);
    const auto after = stat_of(target);
    EXPECT_EQ(after.st_mode & 07777, 0750u);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file must be renamed into place, not rewritten";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"brindle"});
    EXPECT_EQ(testing::run_process({target.string()}).output, "new\n");
}

TEST(ReplaceExecutable, TheNewFileNeverInheritsASetIdBit) {
    const struct {
        unsigned old_mode;
        unsigned new_mode;
    } cases[] = {{04755, 0755}, {02755, 0755}, {06750, 0750}, {01755, 01755}};
    // Setuid 04755 and setgid 02755 both become 0755, and 06750 loses both bits to 0750. The
    // sticky bit in 01755 is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old_mode);
        testing::TempDir dir;
        const auto target = dir.path() / "brindle";
        testing::write_file(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.old_mode), 0);
        ASSERT_EQ(stat_of(target).st_mode & 07777, c.old_mode);

        ASSERT_TRUE(replace_executable(target, testing::bytes_of("new")));
        EXPECT_EQ(stat_of(target).st_mode & 07777, c.new_mode);
    }
}

TEST(ReplaceExecutable, ReplacesTheFileALinkPointsTo) {
    testing::TempDir dir;
    fs::create_directory(dir.path() / "opt");
    const auto real = dir.path() / "opt" / "brindle";
    const auto link = dir.path() / "brindle";
    testing::write_file(real, "old");
    fs::permissions(real, fs::perms(0755));
    fs::create_symlink(real, link);

    // The link stays a link, only the file in opt changes, and no temporary file is left beside
    // it.
    ASSERT_TRUE(replace_executable(link, testing::bytes_of("new")));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing::read_file(real), "new");
    EXPECT_EQ(names_in(dir.path() / "opt"), std::vector<std::string>{"brindle"});
}

// The error text must say "cannot be found", and nothing may be created next to the missing
// target.
TEST(ReplaceExecutable, AMissingTargetIsAnErrorAndCreatesNothing) {
    testing::TempDir dir;
    const auto replaced = replace_executable(dir.path() / "brindle", testing::bytes_of("new"));
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().find("cannot be found"), std::string::npos) << replaced.error();
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// The limit applies to the whole test process. So the limit and the SIGXFSZ handler are restored
// right after the call, before any assertion whose early return would leave them set.
TEST(ReplaceExecutable, AWriteThatFailsPartWayKeepsTheOldFileAndLeavesNoTemporaryFile) {
    testing::TempDir dir;
    const auto target = dir.path() / "brindle";
    testing::write_file(target, "old");
    fs::permissions(target, fs::perms(0755));

    // A file-size limit makes the write fail after the first bytes (EFBIG instead of the signal).
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // 64 KiB against a 4096-byte limit makes the write fail part way through rather than at once.
    const auto replaced = replace_executable(target, testing::bytes_of(std::string(64 * 1024, 'n')));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    // The old content survives and the directory holds only the target, so the temporary file was
    // removed.
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().find("could not be written"), std::string::npos) << replaced.error();
    EXPECT_EQ(testing::read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"brindle"});
}

} // namespace
} // namespace brindle::updater
