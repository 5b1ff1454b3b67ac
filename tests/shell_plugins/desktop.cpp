/*
 * Provides the waiting and process helpers that the plug-in tests share. A poll loop runs one
 * non-blocking GLib main-context iteration at a time against a deadline. A child-process runner is
 * built on that loop, and an xdotool window lookup is built on the runner. Because run_command
 * reads and reaps its child inside a pump_until condition, the main context keeps running while
 * the child runs, and windows_titled inherits that. The reply adapter into stores a command's
 * answer in caller-owned storage by reference, so that storage must outlive the reply.
 */
#include "desktop.hpp"

#include <glib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brindle::gtk::testing {

// The condition is checked before the deadline, so a condition that already holds returns true at
// once, even with a zero limit. When no event source was ready, the loop sleeps 1 ms so the poll
// does not spin a core.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(1ms);
        }
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // The extra second on the limit means the condition, not pump_until's own deadline, ends the
    // wait at `end`. The boolean result therefore carries no news and is dropped.
    pump_until([&] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
}

std::optional<CommandResult> run_command(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit,
                                         const std::vector<std::string>& extra_environment) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    // The extra entries are appended after the inherited ones rather than replacing them.
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    // These char* arrays point into argv and environment, which stay alive until the spawn has
    // returned. Each array ends with the null that the spawn call needs.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : environment) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);

    GPid pid = 0;
    int out_fd = -1;
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD leaves the exit status for the waitpid calls below. Only standard output
    // is piped; standard input and standard error are inherited.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
    if (!g_spawn_async_with_pipes(nullptr, args.data(), env.data(), flags, nullptr, nullptr, &pid, nullptr,
                                  &out_fd, nullptr, &error)) {
        ADD_FAILURE() << "cannot start " << argv.front() << ": " << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    // The pipe is made non-blocking so that drain returns when it is momentarily empty. read then
    // fails, ending the loop, instead of stalling the main loop.
    fcntl(out_fd, F_SETFL, fcntl(out_fd, F_GETFL) | O_NONBLOCK);
    CommandResult result;
    int status = 0;
    bool exited = false;
    // Reads until the pipe is empty or closed. It runs on every poll, so a child that writes more
    // than the pipe holds is not stuck on a full pipe before it can exit.
    const auto drain = [&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(out_fd, buffer, sizeof buffer)) > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
    };
    const bool finished = pump_until(
        [&] {
            drain();
            exited = waitpid(pid, &status, WNOHANG) == pid;
            return exited;
        },
        limit);
    // On timeout the child is killed and then reaped, so it leaves no zombie, and the test is
    // marked failed as well as getting nullopt.
    if (!finished) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(out_fd);
        ADD_FAILURE() << argv.front() << " did not finish in " << limit.count() << " ms";
        return std::nullopt;
    }
    // A last drain collects output written between the final poll and the exit.
    drain();
    close(out_fd);
    // A child ended by a signal reports 128 plus the signal number, as shells do: SIGKILL (9)
    // gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CommandReply into(Answer& answer) {
    return [&answer](std::expected<std::string, CommandError> value) {
        // A second call records a failure and then still overwrites the stored answer with the new
        // value.
        EXPECT_FALSE(answer.has_value()) << "answered twice";
        answer = std::move(value);
    };
}

std::vector<std::string> windows_titled(const std::string& title) {
    // xdotool matches a regular expression; the titles of the tests are plain words.
    const auto found = run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    // A failed or timed-out search yields an empty list, the same as finding no window.
    if (!found) {
        return ids;
    }
    std::istringstream lines(found->output);
    // xdotool prints one id per line; blank lines are skipped.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            ids.push_back(line);
        }
    }
    return ids;
}

} // namespace brindle::gtk::testing
