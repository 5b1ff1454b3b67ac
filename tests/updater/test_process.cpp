/*
 * Runs child processes for the tests through posix_spawnp, with standard output on a pipe that the
 * parent reads under a deadline. run_process drains that pipe until the child closes it or time
 * runs out, then reaps the child within the same deadline. BackgroundProcess keeps its pipe open
 * and cuts buffered output into lines on demand; its destructor ends the child. TempDir and the
 * file helpers give each test a private directory that is removed along with its contents.
 */
#include "test_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brindle::updater::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Spawns argv with standard input from /dev/null and standard output (and error, when asked) on a new
// pipe whose reading end is returned.
pid_t spawn(const std::vector<std::string>& argv, bool with_stderr, int& read_end,
            const std::vector<std::string>& environment = {}) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except where dup2 copies the write end onto
    // descriptors 1 and 2.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input from /dev/null means a child that reads input sees end of file at once
    // instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    if (with_stderr) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // The test's own variables come first and the added ones after them.
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    for (const auto& e : environment) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) {
        pid = -1;
    }
    // The parent must close its write end; otherwise reading never sees end of file, because the
    // pipe would stay open even after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    read_end = pipe_fds[0];
    return pid;
}

// The result is clamped at zero because a negative timeout would make poll wait without end.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what is available before the deadline; false at the end of the stream or the deadline.
bool read_some(int fd, std::string& into, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    // A timeout (0) ends reading; an interrupted poll returns true so that the caller tries again.
    if (ready <= 0) {
        return ready < 0 && errno == EINTR;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // Zero bytes means the child closed the pipe.
    if (n <= 0) {
        return n < 0 && errno == EINTR;
    }
    into.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Waits for the child's end until the deadline; kills it when the deadline passes.
int reap(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(5000);
    }
}

} // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          std::chrono::seconds limit) {
    ProcessResult result;
    int out = -1;
    const pid_t pid = spawn(argv, /*with_stderr=*/true, out, environment);
    // The pipe may already exist when only the spawn failed, so its reading end is closed here.
    if (pid <= 0) {
        if (out >= 0) {
            ::close(out);
        }
        result.output = "could not start " + argv.front();
        return result;
    }
    // Reading and reaping share one deadline. With a 60 s limit, if reading used 59 s, reap gets 1
    // s before it kills the child.
    const auto deadline = Clock::now() + limit;
    while (read_some(out, result.output, deadline)) {
    }
    ::close(out);
    result.exit_code = reap(pid, deadline);
    // The note is added whenever the clock has passed the deadline after reaping, so a killed
    // child's output says why it ended.
    if (Clock::now() > deadline) {
        result.output += "\n(ended at the test's deadline)";
    }
    return result;
}

// On failure pid_ stays -1 and started() answers false.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
    pid_ = spawn(argv, /*with_stderr=*/false, out_);
}

// reap escalates to SIGKILL when SIGTERM has not ended the child within five seconds.
BackgroundProcess::~BackgroundProcess() {
    if (out_ >= 0) {
        ::close(out_);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        reap(pid_, Clock::now() + std::chrono::seconds(5));
    }
}

// Whatever follows the newline stays in buffer_ for the next call. With buffer_ "{…}\nab", the
// call returns "{…}" and keeps "ab". A partial line is never returned, and on timeout or end of
// stream it stays buffered.
std::optional<std::string> BackgroundProcess::read_line(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
            auto line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        if (out_ < 0 || !read_some(out_, buffer_, deadline)) {
            return std::nullopt;
        }
    }
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brindle-updater-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so path_ names an
    // existing, fresh directory.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace brindle::updater::testing
