#pragma once
// The compiled-in self-update channel: where Brindle's signed release manifest is published, the key
// that signs the published update archives, and the version of this build.

#include <string_view>

namespace brindle::updater {

// On the product's web site; the host must stay the core's WEBSITE_HOST (a test checks that it does).
inline constexpr std::string_view UPDATE_ENDPOINT = "https://brindle.app/apps/brindle/downloads/latest.json";

// The minisign public key that signs the release archives, as the Base64 text of the two-line minisign
// public-key file (its comment line and its key line). Only the public half lives in the repository;
// scripts/release takes the secret key on its command line and refuses one that does not match this.
inline constexpr std::string_view UPDATE_PUBLIC_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjE4QTY2MUFBNTcyREE2NgpSV1JtMm5LbEdtYUtZV3FKZEg3Ky"
    "9PYUlSc3dDTDBQNHg3aWlhSjJYaFBWSzU5WWNNVTV3SGN4TQo=";

// The version of this build, compared with the manifest's by semantic-version rules.
inline constexpr std::string_view CURRENT_VERSION = "0.1.5";

// The manifest's name for the builds this executable can be replaced with.
inline constexpr std::string_view UPDATE_PLATFORM = "linux-x86_64";

} // namespace brindle::updater
