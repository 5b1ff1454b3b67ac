/*
 * Starts and drives test child processes over pipes, bounding every wait by a deadline. start
 * wires one pipe to the child's standard input and one from its standard output through
 * posix_spawnp. write_input, read_line and read_all move data through those descriptors, and
 * read_line keeps unconsumed bytes in buffer_, where the next read_line or read_all finds them.
 * wait and stop reap the child and set pid_ to -1, so the destructor's stop does nothing a second
 * time. run chains start, a feeder thread, read_all and wait under one deadline.
 */
#include "desktop_support.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brindle::x11::testing {

namespace {

// Milliseconds until the deadline, zero or negative once it has passed; every caller treats that
// as expired.
std::int64_t left_ms(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
        .count();
}

} // namespace

std::optional<Child> Child::start(const std::vector<std::string>& argv, Errors errors) {
    int in[2];
    int out[2];
    // The originals close at exec, while the dup2 actions below give the child fresh descriptors 0
    // and 1 that survive it.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errors == Errors::Hidden) {
        // Only the child's descriptor 2 is replaced; the parent's standard error is untouched.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // args points into argv's strings, so argv must stay alive until posix_spawnp returns.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends; holding out[1] would keep read_all from ever seeing end
    // of file.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return std::nullopt;
    }
    // With the read end non-blocking, a read after poll cannot hang; all waiting happens in poll
    // with the time left.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    return Child(pid, in[1], out[0]);
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), input_(other.input_), output_(other.output_), buffer_(std::move(other.buffer_)) {
    // A moved-from Child holds -1 everywhere, so its destructor's stop closes and kills nothing.
    other.pid_ = -1;
    other.input_ = -1;
    other.output_ = -1;
}

Child::~Child() {
    stop();
}

// Closing input first lets a child that reads standard input see end of file and exit. Then
// SIGTERM, up to 100 checks 10 ms apart (about one second), and finally SIGKILL with a blocking
// reap.
void Child::stop() {
    close_input();
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool Child::write_input(const std::string& bytes) {
    std::size_t done = 0;
    // Short writes continue from `done`, an interrupted write is retried, and any other failure
    // returns false. Input closed midway also ends in false through the final comparison.
    while (input_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

void Child::close_input() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Buffered bytes are searched first, so a second line from an earlier chunk needs no poll:
        // with "a\nb" buffered this returns "a" and keeps "b".
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const std::int64_t left = left_ms(deadline);
        if (left <= 0 || output_ < 0) {
            return std::nullopt;
        }
        pollfd fd{output_, POLLIN, 0};
        // A timeout or interrupted poll loops back to recheck the deadline rather than failing at
        // once.
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char chunk[4096];
        // A failed read, such as EAGAIN, appends nothing and the loop polls again.
        const ssize_t n = read(output_, chunk, sizeof chunk);
        if (n == 0) {
            return std::nullopt; // the child closed its output
        }
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
}

std::optional<std::string> Child::read_all(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Whatever read_line left buffered starts the result, so no output is lost between the two
    // kinds of read.
    std::string all = std::move(buffer_);
    buffer_.clear();
    while (output_ >= 0) {
        const std::int64_t left = left_ms(deadline);
        if (left <= 0) {
            return std::nullopt;
        }
        pollfd fd{output_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char chunk[65536];
        const ssize_t n = read(output_, chunk, sizeof chunk);
        // End of file ends the loop, but output_ stays open until stop.
        if (n == 0) {
            break;
        }
        if (n > 0) {
            all.append(chunk, static_cast<std::size_t>(n));
        }
    }
    return all;
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A child ended by a signal reports -1, the same as the Finished default.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (left_ms(deadline) <= 0) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reached when the child was already reaped or never started.
    return std::nullopt;
}

Finished run(const std::vector<std::string>& argv, const std::string& input,
             std::chrono::milliseconds limit) {
    Finished finished;
    auto child = Child::start(argv);
    if (!child) {
        return finished;
    }
    // Feeding and reading at once keeps a large input from blocking against a full output pipe.
    std::thread feeder([&] {
        child->write_input(input);
        child->close_input();
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // read_all and wait share one deadline; wait gets whatever is left, at least 1 ms.
    auto output = child->read_all(limit);
    // The feeder uses child too, so it must finish before wait and before child's destructor runs.
    feeder.join();
    finished.output = output.value_or("");
    const auto status = child->wait(std::chrono::milliseconds(std::max<std::int64_t>(1, left_ms(deadline))));
    // A read that hit the deadline gives -1 even if the child exits afterwards; the Child
    // destructor then stops it as run returns.
    finished.status = output ? status.value_or(-1) : -1;
    return finished;
}

std::string pattern_bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    // A xorshift generator with shifts 13, 17 and 5, seeded from `seed`; each byte is the low byte
    // of the state, so equal size and seed give equal bytes.
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

} // namespace brindle::x11::testing
