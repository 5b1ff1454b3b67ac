// The diagnostics files of this machine: the XDG state folder and an append-only file written with plain
// POSIX calls, each line one write at the end of the file.

#include "platform/diagnostic_log.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle {

namespace {

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `path` and every missing parent, one component at a time, for the user alone (mode 0700). A
// component that exists must be a directory (or a link to one) and is left as it is.
bool create_folders(const std::string& path) {
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            continue;
        }
        if (errno == EEXIST && is_directory(prefix)) {
            continue;
        }
        return false;
    }
    return true;
}

class FileLog final : public DiagnosticLog {
  public:
    explicit FileLog(std::optional<std::string> path) : path_(std::move(path)) {}

    void append_lines(const std::vector<std::string>& lines) override {
        if (!path_) {
            return;
        }
        const std::size_t slash = path_->rfind('/');
        if (slash != std::string::npos && slash > 0 && !create_folders(path_->substr(0, slash))) {
            return;
        }
        int fd = -1;
        do {
            fd = ::open(path_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return;
        }
        // A log left by an older build may be readable by others; it is Brindle's own file to narrow.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
            (void)::fchmod(fd, info.st_mode & 0700);
        }
        // A failed write abandons only its own line; the next one is still tried.
        for (const std::string& line : lines) {
            (void)write_all(fd, line + "\n");
        }
        ::close(fd);
    }

  private:
    std::optional<std::string> path_;
};

} // namespace

std::optional<std::string> caret_probe_log_path(Environment& environment) {
    std::string folder;
    // XDG base directories ignore a relative value.
    if (auto state = environment.variable("XDG_STATE_HOME"); state && state->starts_with('/')) {
        folder = *state;
    } else {
        auto home = environment.variable("HOME");
        if (!home || home->empty()) {
            return std::nullopt;
        }
        folder = *home;
        if (folder.back() != '/') {
            folder += '/';
        }
        folder += ".local/state";
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder + "brindle/ax-position.log";
}

std::unique_ptr<DiagnosticLog> make_file_log(std::optional<std::string> path) {
    return std::make_unique<FileLog>(std::move(path));
}

} // namespace brindle
