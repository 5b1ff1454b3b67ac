#pragma once
// Replaces an executable file atomically: the new content is written to a temporary file beside it,
// given the old file's permissions, flushed to disk and renamed over it, so the path names either the
// complete old file or the complete new one, even across a crash. On any failure the old file stays and
// the temporary file is removed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace brindle::updater {

// `target` may be a symbolic link: the file it resolves to is replaced. Errors are phrases that complete
// "... because ...".
std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::span<const std::uint8_t> content);

} // namespace brindle::updater
