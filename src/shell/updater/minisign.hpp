#pragma once
// Minisign public keys and signatures, checked with libsodium's Ed25519.
//
// A signature file has four lines: an untrusted comment, the Base64 of the algorithm ("Ed": the message
// itself is signed, "ED": its BLAKE2b-512 hash is), the signer's 8-byte key id and the 64-byte signature,
// then a trusted comment and the Base64 of a global signature over the signature bytes followed by the
// trusted comment's text. Both signatures must hold: the global one is what makes the trusted comment
// trustworthy.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace brindle::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm : std::uint8_t { Legacy, Prehashed };

struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // without the "trusted comment: " prefix
    std::array<std::uint8_t, 64> global_signature{};
};

// `encoded` is the Base64 text of the whole two-line public-key file. Errors are lower-case phrases.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view encoded);

// `text` is the signature file's content.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Succeeds only when the signature is by `key`, matches `message`, and its trusted comment is intact.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> message);

} // namespace brindle::updater
