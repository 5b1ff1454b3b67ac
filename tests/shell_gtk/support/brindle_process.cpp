/*
 * Starts the Brindle test executable as a child process, with a merged environment and a private
 * temporary folder that holds its standard error file and its control socket path, and lets a test
 * wait for its exit, read its stderr, list its children from /proc and run script through the
 * socket. wait_exit stores the exit status in exit_code_, and the destructor and connect_control
 * check it, so a reaped process is never signalled again. run_js connects when first needed,
 * writes one JSON line per request and reads newline-framed answers, keeping partial data in
 * pending_ between calls. drop_control resets the connection and pending_ whenever the socket
 * fails.
 */
#include "support/brindle_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

// The parent's environment, copied as the base of the child's.
extern char** environ;

namespace brindle::testing {

namespace {

// Gives a shell-style code: a normal exit gives its own code, and a signal gives 128 plus its
// number, so SIGTERM (15) becomes 143.
int decode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

BrindleProcess::BrindleProcess(Environment environment) {
    // mkdtemp rewrites the trailing X's in place, so the array must be writable, and it holds the
    // folder's name afterwards.
    char pattern[] = "/tmp/brindle-test.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a folder for the test");
    }
    dir_ = pattern;
    socket_path_ = dir_ + "/control";
    // try_emplace leaves in place a BRINDLE_TEST_CONTROL that the caller already set.
    environment.try_emplace("BRINDLE_TEST_CONTROL", socket_path_);

    // Inherited variables go in first and the caller's changes are applied over them, so a name
    // has one value at most and the result comes out sorted by name.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const auto equals = entry.find('=');
        // Entries without '=' are skipped.
        if (equals != std::string::npos) {
            merged[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : environment) {
        // A nullopt removes an inherited variable, so {"DISPLAY", nullopt} starts the child
        // without DISPLAY.
        if (value) {
            merged[name] = *value;
        } else {
            merged.erase(name);
        }
    }
    // envp points into the strings of entries, so entries must outlive posix_spawn and must not
    // grow once the pointers are taken.
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens this file as its fd 2 before exec. O_TRUNC empties any earlier content, and
    // standard_error reads the file later.
    const std::string err = dir_ + "/stderr";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::string program = BRINDLE_EXECUTABLE;
    char* argv[] = {program.data(), nullptr};
    // posix_spawn returns an error number instead of setting errno, hence strerror(rc).
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

// Closing the socket first lets Brindle see the connection end. A process that was never reaped
// gets SIGTERM, five seconds to exit, and then SIGKILL with a blocking waitpid, so it is not left
// as a zombie. The folder is removed last, and any error from that is ignored.
BrindleProcess::~BrindleProcess() {
    if (control_ >= 0) {
        close(control_);
    }
    if (!exit_code_) {
        kill(pid_, SIGTERM);
        if (!wait_exit(std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Polls waitpid with WNOHANG every 20 ms. A zero timeout makes a single check. Once the process is
// reaped, the cached code is returned without calling waitpid again.
std::optional<int> BrindleProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_code_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = decode(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exit_code_;
}

std::string BrindleProcess::standard_error() const {
    std::ifstream in(dir_ + "/stderr");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool BrindleProcess::connect_control(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Stops early once the process is known to have exited, because nothing will listen any more.
    while (std::chrono::steady_clock::now() < deadline && !exit_code_) {
        // Each attempt uses a new socket, because the one whose connect failed is closed.
        // SOCK_CLOEXEC keeps the descriptor out of programs the test spawns.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address and the copy length of size - 1 keep the terminating NUL in place.
        std::strncpy(address.sun_path, socket_path_.c_str(), sizeof address.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            control_ = fd;
            return true;
        }
        close(fd);
        (void)wait_exit(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A closed connection (Brindle restarted, say) is dropped, so the next call connects again.
void BrindleProcess::drop_control() {
    close(control_);
    control_ = -1;
    // A partial answer from the old connection could never complete, so it is discarded.
    pending_.clear();
}

// Lists only the direct children: every numeric /proc entry whose stat line names pid_ as the
// parent.
std::vector<ChildProcess> BrindleProcess::children() const {
    std::vector<ChildProcess> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Skips non-numeric entries such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat)) {
            continue; // ended meanwhile
        }
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read from the last ')'.
        const auto close = stat.rfind(')');
        // The name runs from the first '(' to the last ')'. For example, "123 (a) b) S 77" gives
        // the name "a) b", state 'S' and parent 77.
        const auto open = stat.find('(');
        char state = 0;
        int parent = 0;
        if (close == std::string::npos || open == std::string::npos ||
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != pid_) {
            continue;
        }
        found.push_back(
            {static_cast<pid_t>(std::stoi(name)), stat.substr(open + 1, close - open - 1), state});
    }
    return found;
}

// Connecting may take up to `timeout`, and waiting for the answer may take up to another `timeout`
// after the send.
Json BrindleProcess::run_js(const std::string& window, const std::string& body,
                            std::chrono::milliseconds timeout) {
    if (control_ < 0 && !connect_control(timeout)) {
        return Json{{"error", "Brindle's control socket did not answer"}};
    }
    const std::string line = Json{{"window", window}, {"script", body}}.dump() + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test. A short write counts as a failure.
    if (send(control_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        drop_control();
        return Json{{"error", "the control socket is closed"}};
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // An answer may already be in pending_, because an earlier recv can bring in more than one
        // line.
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            // With exceptions off, bad JSON parses to a discarded value, which is_object rejects.
            // The line is consumed either way, so the next call reads the next answer.
            const Json answer = Json::parse(pending_.substr(0, newline), nullptr, false);
            pending_.erase(0, newline + 1);
            if (!answer.is_object()) {
                return Json{{"error", "unreadable answer"}};
            }
            // {"ok": true, "value": v} returns v. Any other object returns its "error" text, or
            // "failed" when it has none.
            if (answer.value("ok", false)) {
                return answer["value"];
            }
            return Json{{"error", answer.value("error", "failed")}};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Json{{"error", "no answer in time"}};
        }
        pollfd p{control_, POLLIN, 0};
        // A poll timeout or interruption goes back to the deadline check.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t got = recv(control_, buffer, sizeof buffer, 0);
        // Zero means the peer closed, and a negative value means an error. Both drop the
        // connection.
        if (got <= 0) {
            drop_control();
            return Json{{"error", "the control socket closed"}};
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace brindle::testing
