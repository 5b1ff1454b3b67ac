#pragma once
// Child processes for the updater tests: short tools run to their end (openssl, minisign, the release
// script, an installed executable), and a background server whose first output line is read. Every wait
// has a deadline, and every process is ended by its pid.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brindle::updater::testing {

struct ProcessResult {
    int exit_code = -1; // -1 when it did not exit normally or was ended at the deadline
    std::string output; // standard output and standard error together
};

// Standard input is /dev/null; `environment` ("NAME=value") is added to the test's own.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment = {},
                          std::chrono::seconds limit = std::chrono::seconds(60));

class BackgroundProcess {
  public:
    // Started with standard output on a pipe; standard error goes to the test's.
    explicit BackgroundProcess(const std::vector<std::string>& argv);
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess(); // SIGTERM, then SIGKILL if it has not ended within five seconds

    [[nodiscard]] bool started() const { return pid_ > 0; }
    std::optional<std::string> read_line(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
void write_file(const std::filesystem::path& path, std::string_view content);

} // namespace brindle::updater::testing
