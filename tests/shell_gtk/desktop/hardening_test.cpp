// What a crash or a hostile page could take from the real executable on a private desktop: whether a
// core file could be written, what its web processes can see of the user's files, and who may read the
// files WebKit keeps for it. Brindle is started once, as a user's shell with `ulimit -c unlimited` and the
// usual umask would start it, with a home folder of its own that holds one planted file.

#include <gtest/gtest.h>

#include "support/brindle_process.hpp"
#include "support/process_tree.hpp"
#include "support/wait.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace brindle::testing {
namespace {

namespace fs = std::filesystem;

// The "Max core file size" line of /proc/PID/limits: soft and hard limit.
std::string core_limits(pid_t pid) {
    std::istringstream limits(read_text("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(limits, line);) {
        if (line.starts_with("Max core file size")) {
            std::istringstream fields(line.substr(std::string("Max core file size").size()));
            std::string soft;
            std::string hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return "none";
}

std::string status_field(pid_t pid, const std::string& field) {
    std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
        }
    }
    return "none";
}

// The regular files under `folder`, searched without following links.
std::vector<fs::path> files_under(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_regular_file() && !it->is_symlink()) {
            files.push_back(it->path());
        }
    }
    return files;
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class Hardening : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/brindle-hardening-home.XXXXXX";
        home_ = new fs::path(::mkdtemp(pattern));
        std::ofstream(*home_ / "planted") << "the user's own file\n";
        fs::create_directories(*home_ / ".config");
        std::ofstream(*home_ / ".config" / "planted") << "another program's settings\n";

        // What Brindle inherits: no core limit (as far as this process may raise it) and the usual umask.
        ::getrlimit(RLIMIT_CORE, &saved_core_);
        rlimit core = saved_core_;
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
        saved_umask_ = ::umask(022);

        brindle_ = new BrindleProcess(Environment{{"HOME", home_->string()},
                                                  {"XDG_DATA_HOME", (*home_ / ".local/share").string()},
                                                  {"XDG_CACHE_HOME", (*home_ / ".cache").string()},
                                                  {"XDG_STATE_HOME", (*home_ / ".local/state").string()}});
        // The pages' web process (both pages share one) is up, and WebKit has written its storage and its
        // cache.
        started_ = wait_until(
            [] {
                return !web_processes(brindle_->pid()).empty() && !files_under(data_folder()).empty() &&
                       !files_under(cache_folder()).empty();
            },
            std::chrono::seconds(40));
    }
    static void TearDownTestSuite() {
        delete brindle_;
        std::error_code ignored;
        fs::remove_all(*home_, ignored);
        delete home_;
        ::setrlimit(RLIMIT_CORE, &saved_core_);
        ::umask(saved_umask_);
    }
    void SetUp() override {
        ASSERT_TRUE(started_) << "Brindle's pages and WebKit's files did not appear; standard error:\n"
                              << brindle_->standard_error();
    }

    static fs::path data_folder() { return *home_ / ".local/share/brindle"; }
    static fs::path cache_folder() { return *home_ / ".cache/brindle"; }

    static inline fs::path* home_ = nullptr;
    static inline BrindleProcess* brindle_ = nullptr;
    static inline bool started_ = false;
    static inline rlimit saved_core_{};
    static inline mode_t saved_umask_ = 0;
};

TEST_F(Hardening, NoProcessOfBrindleMayWriteACoreFile) {
    EXPECT_EQ(core_limits(brindle_->pid()), "0 0");
    const auto children = descendants(brindle_->pid());
    ASSERT_FALSE(children.empty());
    for (const pid_t pid : children) {
        EXPECT_EQ(core_limits(pid), "0 0") << comm_of(pid);
    }
}

TEST_F(Hardening, WebProcessesRunUnderSeccompAndCannotSeeTheUsersFiles) {
    for (const pid_t pid : web_processes(brindle_->pid())) {
        const fs::path root = "/proc/" + std::to_string(pid) + "/root";
        EXPECT_EQ(status_field(pid, "Seccomp"), "2") << pid;
        EXPECT_EQ(status_field(pid, "NoNewPrivs"), "1") << pid;
        // The system's files are there, so the look is through the process's own view.
        ASSERT_TRUE(fs::exists(root / "usr/lib")) << pid;
        EXPECT_FALSE(fs::exists(root / home_->relative_path() / "planted")) << pid;
        EXPECT_FALSE(fs::exists(root / home_->relative_path() / ".config/planted")) << pid;
    }
}

TEST_F(Hardening, WebKitsFilesAreTheUsersAlone) {
    for (const fs::path& base : {data_folder(), cache_folder()}) {
        EXPECT_EQ(mode_of(base), 0700u) << base;
        for (auto it = fs::recursive_directory_iterator(base); it != fs::end(it); ++it) {
            if (it->is_symlink()) {
                continue;
            }
            EXPECT_EQ(mode_of(it->path()), it->is_directory() ? 0700u : 0600u) << it->path();
        }
        EXPECT_FALSE(files_under(base).empty()) << base;
    }
}

} // namespace
} // namespace brindle::testing
