#pragma once
// The signed release manifest that the update endpoint serves, written by scripts/release:
//
//   {
//     "version": "0.2.0",
//     "notes": "What changed, shown to the user.",
//     "pub_date": "2026-01-31T12:00:00Z",
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://brindle.app/apps/brindle/downloads/brindle-0.2.0-linux-x86_64",
//         "signature": "untrusted comment: ...\nRUQ...\ntrusted comment: timestamp:... file:... version:0.2.0
//                       platform:linux-x86_64\n...\n"
//       }
//     }
//   }
//
// "version" (a semantic version) and "platforms" are required; "notes" and "pub_date" (RFC 3339) may be
// left out. Each platform entry names its archive by an https "url" and carries the whole minisign
// signature file of that archive as "signature". The archive is the executable itself, not a container:
// the signature then covers exactly the bytes that are installed, and nothing has to be unpacked.
// The manifest itself is not signed, so what it says is checked against the signed trusted comment:
// that comment must hold the tokens "version:<version>" and "platform:<platform>" (see
// check_trusted_comment), which keeps an old, genuinely signed archive from being offered as a new one.
//
// Parsing is strict: a manifest that is not exactly this shape (an unknown or repeated key, a value of
// the wrong type, a version that is not semantic, an address that is not https) is refused whole.

#include "shell/updater/minisign.hpp"
#include "shell/updater/semver.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindle::updater {

struct UpdateManifest {
    std::string version_text;
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    // The entry of the requested platform.
    std::string url;
    std::string signature_text;
    MinisignSignature signature;
};

// Errors are phrases that complete "Brindle refused the update manifest because ...", e.g. "it has no
// version".
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json,
                                                                 std::string_view platform);

// Whether the (verified) trusted comment binds the signature to this manifest's version and platform. The
// error completes "Brindle refused the update archive because ...".
std::expected<void, std::string> check_trusted_comment(const UpdateManifest& manifest,
                                                       std::string_view platform);

// Whether `url` is an absolute https address with a host. Schemes are compared without regard to case.
bool is_https_url(std::string_view url);

} // namespace brindle::updater
