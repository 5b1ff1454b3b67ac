/*
 * Parses minisign public keys and signature files and checks signatures with libsodium's Ed25519.
 * Both parsers split their text into lines, require fixed prefixes, and decode Base64 payloads
 * whose lengths the format fixes, then copy the pieces into fixed-size arrays. verify_minisign
 * works on already parsed values: it compares key ids, checks the signature over the message or
 * its BLAKE2b hash depending on the algorithm, then checks the global signature over the signature
 * bytes and trusted comment. Each entry point initialises libsodium before doing anything else.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace brindle::updater {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

bool sodium_ready() {
    // sodium_init is safe to call repeatedly and from several threads; it answers 1 once initialised.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Decodes standard Base64 (with padding) that must yield exactly `expected_size` bytes, or any size when
// `expected_size` is zero.
std::expected<std::vector<std::uint8_t>, std::string>
decode_base64(std::string_view text, std::size_t expected_size, std::string_view what) {
    // Allows three bytes per four characters, plus slack for a partial final group. For example,
    // 56 characters give a 45-byte buffer for a 42-byte key payload.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t size = 0;
    const char* end = nullptr;
    // Empty text is refused outright. end must reach the last character, so trailing garbage
    // fails, and an expected_size of zero skips the length check.
    if (text.empty() ||
        sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || (expected_size != 0 && size != expected_size)) {
        return std::unexpected("the " + std::string(what) + " is not valid Base64 of the right length");
    }
    bytes.resize(size);
    return bytes;
}

// Splits into lines; a final newline ends the last line and a carriage return before a newline is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        auto line = text.substr(0, newline);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Without a final newline the rest of the text is the last line. With one, the loop ends
        // with the text empty, so "a\nb\n" gives two lines, while "a\n\nb" gives three with an
        // empty middle line.
        if (newline == std::string_view::npos) {
            break;
        }
        text.remove_prefix(newline + 1);
    }
    return lines;
}

} // namespace

// encoded is Base64 of the whole file. It is decoded first and then split into lines, and the key
// line inside is decoded a second time.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view encoded) {
    if (!sodium_ready()) {
        return std::unexpected("the signature library could not be initialised");
    }
    const auto file = decode_base64(encoded, 0, "public key");
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto lines =
        split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) {
        return std::unexpected("the public key is not a two-line minisign public-key file");
    }
    // Expects 42 bytes: a two-byte algorithm tag, the 8-byte key id and the 32-byte Ed25519 public
    // key.
    const auto raw = decode_base64(lines[1], 2 + 8 + 32, "public key line");
    if (!raw) {
        return std::unexpected(raw.error());
    }
    // Keys accept only the "Ed" tag; whether the message is hashed first is decided by each
    // signature.
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return std::unexpected("the public key is not an Ed25519 minisign key");
    }
    MinisignPublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    if (!sodium_ready()) {
        return std::unexpected("the signature library could not be initialised");
    }
    // A newline after the last line is allowed because split_lines drops it, but any extra line
    // makes the count differ from four.
    const auto lines = split_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) ||
        !lines[2].starts_with(TRUSTED_PREFIX)) {
        return std::unexpected("the signature is not a four-line minisign signature");
    }
    const auto raw = decode_base64(lines[1], 2 + 8 + 64, "signature line");
    if (!raw) {
        return std::unexpected(raw.error());
    }
    const auto global = decode_base64(lines[3], 64, "global signature line");
    if (!global) {
        return std::unexpected(global.error());
    }
    MinisignSignature signature;
    // The tag decides how verify_minisign checks the message: "Ed" signs the raw bytes, "ED" signs
    // their hash.
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        signature.algorithm = MinisignAlgorithm::Legacy;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        signature.algorithm = MinisignAlgorithm::Prehashed;
    } else {
        return std::unexpected("the signature uses an algorithm Brindle does not know");
    }
    std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
    // Keeps the exact bytes after the prefix, including any spaces. The global signature covers
    // these bytes, so changing them would make verification fail.
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> message) {
    if (!sodium_ready()) {
        return std::unexpected("the signature library could not be initialised");
    }
    // Compared before any cryptography, so a file signed with another key gets its own message
    // rather than a generic mismatch.
    if (signature.key_id != key.key_id) {
        return std::unexpected("it is signed with another key than Brindle's update key");
    }
    int checked = -1;
    if (signature.algorithm == MinisignAlgorithm::Prehashed) {
        // crypto_generichash_BYTES_MAX is 64, so this is the unkeyed 512-bit BLAKE2b hash that the
        // prehashed form signs.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
        checked =
            crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        checked = crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                              key.key.data());
    }
    // Any nonzero result from libsodium counts as failure, and the trusted comment is not checked
    // in that case.
    if (checked != 0) {
        return std::unexpected("its signature does not match its content");
    }
    // The global message is the 64 signature bytes followed directly by the trusted comment, with
    // no separator. A 10-character comment therefore gives 74 bytes.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0) {
        return std::unexpected("the trusted comment of its signature was altered");
    }
    return {};
}

} // namespace brindle::updater
