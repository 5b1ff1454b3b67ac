#pragma once
// The three steps of a self-update, each a plain blocking call that the plug-in runs on its worker
// thread: check (fetch and read the manifest, compare versions), download (fetch the archive and verify
// it), install (verify again, then replace the executable). Nothing is written anywhere before the
// archive's signature, its trusted comment and the comment's binding to the manifest have been checked.
// Errors are full sentences for the user; each says what was refused and that nothing changed.

#include "shell/updater/update_manifest.hpp"
#include "shell/updater/updater_config.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace brindle::updater {

using DownloadProgress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// The manifest when it offers a version newer than `installed_version`; nothing when it does not.
std::expected<std::optional<UpdateManifest>, std::string>
check_for_update(const UpdaterConfig& config, std::string_view installed_version, std::stop_token stop);

// The archive's bytes, already verified against the configured key.
std::expected<std::vector<std::uint8_t>, std::string> download_update(const UpdaterConfig& config,
                                                                      const UpdateManifest& update,
                                                                      const DownloadProgress& progress,
                                                                      std::stop_token stop);

// Verifies `archive` once more and replaces the configured executable with it.
std::expected<void, std::string> install_update(const UpdaterConfig& config, const UpdateManifest& update,
                                                std::span<const std::uint8_t> archive);

// The whole signature check of an archive against the configured key; the error completes "... because ...".
std::expected<void, std::string> verify_update(const UpdaterConfig& config, const UpdateManifest& update,
                                               std::span<const std::uint8_t> archive);

} // namespace brindle::updater
