#pragma once
// What the self-update plug-in works with: the channel, the version it compares against, the executable
// it replaces, and the limits of its transfers. The defaults are the compiled-in channel; tests replace
// the endpoint, the key, the executable and the limits.

#include "shell/updater/update_channel.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace brindle::updater {

struct UpdaterConfig {
    // An https address of the signed release manifest.
    std::string endpoint = std::string(UPDATE_ENDPOINT);
    // The minisign public key, as the Base64 text of the two-line public-key file.
    std::string public_key = std::string(UPDATE_PUBLIC_KEY);
    // The running build's semantic version.
    std::string current_version = std::string(CURRENT_VERSION);
    // The manifest's entry for this build.
    std::string platform = std::string(UPDATE_PLATFORM);
    // The executable an install replaces. Empty: the running executable (/proc/self/exe), resolved when the
    // plug-in is made, so a later rename of the running file does not redirect the install.
    std::filesystem::path executable_path;

    // Certificate authorities to trust instead of the system's (a file of PEM certificates). Empty: the
    // system's store.
    std::filesystem::path ca_file;
    std::chrono::seconds connect_timeout{20};
    // A transfer that delivers no data for this long is abandoned, so a stalled server cannot keep an
    // update hanging for ever.
    std::chrono::seconds stall_timeout{30};
    // A transfer that averages less than `min_transfer_rate` bytes a second for `slow_transfer_time` is
    // abandoned too: a server that sends a byte now and then never stalls, yet must not hold the single
    // worker for ever. Zero switches the rate check off.
    std::uint64_t min_transfer_rate = 1024;
    std::chrono::seconds slow_transfer_time{60};
    // The whole manifest fetch, which is small, must finish within this; the archive within the other.
    std::chrono::seconds manifest_timeout{60};
    std::chrono::seconds archive_timeout{30 * 60};
    std::uint64_t max_manifest_bytes = 256 * 1024;
    std::uint64_t max_archive_bytes = 256ULL * 1024 * 1024;
};

} // namespace brindle::updater
