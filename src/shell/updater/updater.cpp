/*
 * Performs the three update steps on top of https_get, the manifest parser, minisign verification
 * and replace_executable. check_for_update fetches and parses the manifest and returns it only
 * when it offers a newer version. download_update fetches the archive the manifest names and
 * verifies it before handing it back. install_update verifies the bytes it is given once more,
 * then replaces the executable. verify_update, shared by the last two, checks the minisign
 * signature and then the trusted comment's binding to the manifest.
 */
#include "shell/updater/updater.hpp"

#include "shell/updater/https_fetch.hpp"
#include "shell/updater/install_executable.hpp"
#include "shell/updater/minisign.hpp"

namespace brindle::updater {
namespace {

constexpr std::string_view UNCHANGED = " Nothing was changed.";

// Both fetches share the configured CA file, connect, stall and rate limits; only the byte limit
// and overall timeout differ between manifest and archive.
FetchOptions fetch_options(const UpdaterConfig& config, std::uint64_t max_bytes,
                           std::chrono::seconds total_timeout) {
    FetchOptions options;
    options.ca_file = config.ca_file;
    options.connect_timeout = config.connect_timeout;
    options.stall_timeout = config.stall_timeout;
    options.min_rate = config.min_transfer_rate;
    options.slow_time = config.slow_transfer_time;
    options.total_timeout = total_timeout;
    options.max_bytes = max_bytes;
    return options;
}

// Joins the start, the reason phrase, a full stop and UNCHANGED: "... because " plus "it timed
// out" gives "... because it timed out. Nothing was changed."
std::string sentence(std::string_view start, const std::string& reason) {
    return std::string(start) + reason + "." + std::string(UNCHANGED);
}

} // namespace

std::expected<std::optional<UpdateManifest>, std::string>
check_for_update(const UpdaterConfig& config, std::string_view installed_version, std::stop_token stop) {
    // The installed version is parsed before any network traffic, so a bad configured version
    // fails without contacting the endpoint.
    const auto installed = parse_semver(installed_version);
    if (!installed) {
        return std::unexpected("Brindle could not check for updates because its own version \"" +
                               std::string(installed_version) + "\" is not a semantic version.");
    }
    const auto body = https_get(
        config.endpoint, fetch_options(config, config.max_manifest_bytes, config.manifest_timeout), {}, stop);
    if (!body) {
        return std::unexpected("Brindle could not check for updates because " + body.error() + ".");
    }
    auto manifest = parse_update_manifest(
        std::string_view(reinterpret_cast<const char*>(body->data()), body->size()), config.platform);
    if (!manifest) {
        return std::unexpected("Brindle refused the update manifest because " + manifest.error() + ".");
    }
    // An equal version counts as nothing to offer, and build metadata plays no part, so "1.0.0+b2"
    // offered against an installed "1.0.0" yields nothing.
    if (compare_semver(manifest->version, *installed) != std::strong_ordering::greater) {
        return std::nullopt;
    }
    return std::move(*manifest);
}

std::expected<void, std::string> verify_update(const UpdaterConfig& config, const UpdateManifest& update,
                                               std::span<const std::uint8_t> archive) {
    // The key text is parsed on every verification; a key that does not parse refuses every
    // archive.
    const auto key = parse_minisign_public_key(config.public_key);
    if (!key) {
        return std::unexpected("Brindle's update key is unusable: " + key.error());
    }
    // The signature is checked before the comment's tokens are read, so the tokens compared next
    // are ones the signature covers.
    if (auto verified = verify_minisign(*key, update.signature, archive); !verified) {
        return verified;
    }
    return check_trusted_comment(update, config.platform);
}

std::expected<std::vector<std::uint8_t>, std::string> download_update(const UpdaterConfig& config,
                                                                      const UpdateManifest& update,
                                                                      const DownloadProgress& progress,
                                                                      std::stop_token stop) {
    auto archive = https_get(
        update.url, fetch_options(config, config.max_archive_bytes, config.archive_timeout), progress, stop);
    if (!archive) {
        return std::unexpected(sentence("Brindle could not download the update because ", archive.error()));
    }
    // Verification happens before the bytes are returned, so this function never hands back an
    // archive that failed the checks.
    if (auto verified = verify_update(config, update, *archive); !verified) {
        return std::unexpected(sentence("Brindle refused the update archive because ", verified.error()));
    }
    return archive;
}

std::expected<void, std::string> install_update(const UpdaterConfig& config, const UpdateManifest& update,
                                                std::span<const std::uint8_t> archive) {
    // The bytes come from the caller and could differ from what download_update returned, so they
    // are verified again before anything is written.
    if (auto verified = verify_update(config, update, archive); !verified) {
        return std::unexpected(sentence("Brindle refused the update archive because ", verified.error()));
    }
    // A failed replacement gets its own closing ("The installed version was kept.") instead of the
    // one sentence adds.
    if (auto replaced = replace_executable(config.executable_path, archive); !replaced) {
        return std::unexpected("Brindle could not install the update because " + replaced.error() +
                               ". The installed version was kept.");
    }
    return {};
}

} // namespace brindle::updater
