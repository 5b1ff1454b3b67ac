#include "shell/updater/install_executable.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle::updater {
namespace {

std::string system_error(std::string what) {
    return what + ": " + std::strerror(errno);
}

class TemporaryFile {
  public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }
    int& fd() { return fd_; }
    char* path() { return path_.data(); }
    void keep() { kept_ = true; }

  private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

bool write_all(int fd, std::span<const std::uint8_t> content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content = content.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::span<const std::uint8_t> content) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(target, error);
    if (error) {
        return std::unexpected("the installed executable " + target.string() +
                               " cannot be found: " + error.message());
    }
    struct stat old {};
    if (::stat(resolved.c_str(), &old) != 0) {
        return std::unexpected(
            system_error("the installed executable " + resolved.string() + " cannot be read"));
    }
    if (!S_ISREG(old.st_mode)) {
        return std::unexpected("the installed executable " + resolved.string() + " is not a regular file");
    }

    // Beside the target, so the rename stays within one file system and is atomic.
    std::string name = ".";
    name += resolved.filename().string();
    name += ".update-XXXXXX";
    TemporaryFile temporary((resolved.parent_path() / name).string());
    temporary.fd() = ::mkostemp(temporary.path(), O_CLOEXEC);
    if (temporary.fd() < 0) {
        temporary.keep(); // nothing was created
        return std::unexpected(system_error("no file can be written beside the executable in " +
                                            resolved.parent_path().string()));
    }
    if (!write_all(temporary.fd(), content)) {
        return std::unexpected(system_error("the new executable could not be written"));
    }
    // The old file's permissions, but never its set-user-id or set-group-id bit: a file that carried one
    // (put there by mistake, or by someone else) must not hand it on to a binary fetched from the network.
    if (::fchmod(temporary.fd(), old.st_mode & 01777) != 0) {
        return std::unexpected(system_error("the new executable's permissions could not be set"));
    }
    if (::fsync(temporary.fd()) != 0) {
        return std::unexpected(system_error("the new executable could not be flushed to disk"));
    }
    const int fd = temporary.fd();
    temporary.fd() = -1;
    if (::close(fd) != 0) {
        return std::unexpected(system_error("the new executable could not be written"));
    }
    if (::rename(temporary.path(), resolved.c_str()) != 0) {
        return std::unexpected(system_error("the new executable could not take the old one's place"));
    }
    temporary.keep();

    // Makes the rename itself durable. The new file is in place whatever this answers, so a failure here
    // is not reported as a failed install.
    const int directory = ::open(resolved.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return {};
}

} // namespace brindle::updater
