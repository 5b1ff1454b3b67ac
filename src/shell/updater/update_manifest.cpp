/*
 * Turns the endpoint's JSON text into an UpdateManifest for one platform, and later checks a
 * verified signature's trusted comment against it. parse_update_manifest first parses with a
 * callback that records repeated keys. read_manifest then walks the tree in a fixed order and
 * returns the first failed check as an error phrase. The version, date, address and signature go
 * through parse_semver, is_rfc3339, is_https_url and parse_minisign_signature.
 * check_trusted_comment runs after signature verification and ties the comment's version and
 * platform tokens to the manifest's exact texts.
 */
#include "shell/updater/update_manifest.hpp"

#include "platform/ascii_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <vector>

namespace brindle::updater {
namespace {

using nlohmann::json;

// True when `count` characters exist from `pos` and all are ASCII digits. The size test comes
// first, so the loop never reads past the end.
bool digits_at(std::string_view s, std::size_t pos, std::size_t count) {
    if (pos + count > s.size()) {
        return false;
    }
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return false;
        }
    }
    return true;
}

// Callers must already have checked both characters with digits_at; "07" gives 7.
int number_at(std::string_view s, std::size_t pos) {
    return (s[pos] - '0') * 10 + (s[pos + 1] - '0');
}

// RFC 3339 date-time: 2026-01-31T12:00:00Z, with optional fractional seconds and a numeric offset.
bool is_rfc3339(std::string_view s) {
    // The first 19 characters need a fixed shape: digits, with '-' at 4 and 7, 'T' or 't' at 10,
    // and ':' at 13 and 16. At least 20 characters are required so that s[19], where a fraction or
    // zone starts, exists.
    if (!digits_at(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
        !digits_at(s, 8, 2) || (s[10] != 'T' && s[10] != 't') || !digits_at(s, 11, 2) || s[13] != ':' ||
        !digits_at(s, 14, 2) || s[16] != ':' || !digits_at(s, 17, 2)) {
        return false;
    }
    const int month = number_at(s, 5);
    const int day = number_at(s, 8);
    // Each field is checked against a range only: month 1–12, day 1–31, hour up to 23, minute up
    // to 59, and second up to 60 so a leap second passes.
    if (month < 1 || month > 12 || day < 1 || day > 31 || number_at(s, 11) > 23 || number_at(s, 14) > 59 ||
        number_at(s, 17) > 60) {
        return false;
    }
    std::size_t pos = 19;
    // A fraction may have any number of digits but at least one: ":00.5Z" and ":00.123456Z" pass,
    // ":00.Z" fails.
    if (s[pos] == '.') {
        ++pos;
        const auto start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            ++pos;
        }
        if (pos == start) {
            return false;
        }
    }
    const auto zone = s.substr(pos);
    if (zone == "Z" || zone == "z") {
        return true;
    }
    // Otherwise the remainder must be exactly a ±HH:MM offset within 23:59, such as "+05:30". An
    // empty remainder or trailing text changes the size and fails.
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2) &&
           zone[3] == ':' && digits_at(zone, 4, 2) && number_at(zone, 1) <= 23 && number_at(zone, 4) <= 59;
}

// Parses while noting whether any object repeats a key, which nlohmann would otherwise resolve silently
// by keeping the last value.
json parse_noting_repeats(std::string_view text, bool& repeated) {
    // A stack holding one set of seen keys per open container. Arrays push an empty set too, so
    // each end event pops its own container's set. A key is compared only with its siblings, so
    // the same key in two different objects is no repeat.
    std::vector<std::set<std::string>> keys;
    const json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            keys.emplace_back();
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            if (!keys.empty()) {
                keys.pop_back();
            }
            break;
        case json::parse_event_t::key:
            if (!keys.empty() && parsed.is_string() &&
                !keys.back().insert(parsed.get<std::string>()).second) {
                repeated = true;
            }
            break;
        case json::parse_event_t::value:
            break;
        }
        // Returning true keeps every value, so the callback only observes the parse.
        return true;
    };
    // With exceptions off, malformed text yields a discarded value instead of throwing;
    // parse_update_manifest tests for it.
    return json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
}

std::expected<void, std::string>
only_known_keys(const json& object, std::initializer_list<std::string_view> known, std::string_view where) {
    // Refuses at the first key not in `known`, in the object's iteration order, and names it after
    // `where`.
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            return std::unexpected(std::string(where) + " has the unknown key \"" + key + "\"");
        }
    }
    return {};
}

// Three outcomes. An absent key gives an empty optional as success; a present non-string,
// including JSON null, gives an error; a string gives its text.
std::expected<std::optional<std::string>, std::string> optional_string(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        return std::unexpected(std::string("its \"") + key + "\" is not a text");
    }
    return it->get<std::string>();
}

std::expected<UpdateManifest, std::string> read_manifest(const json& root, std::string_view platform) {
    if (!root.is_object()) {
        return std::unexpected("it is not a JSON object");
    }
    // Unknown top-level keys are refused before anything else, so a manifest with both an unknown
    // key and no version reports the unknown key.
    if (auto known = only_known_keys(root, {"version", "notes", "pub_date", "platforms"}, "it"); !known) {
        return std::unexpected(known.error());
    }
    UpdateManifest manifest;
    const auto version = root.find("version");
    if (version == root.end() || !version->is_string()) {
        return std::unexpected("it has no version text");
    }
    // The text is kept as written because check_trusted_comment compares it character by character
    // with the signed token; the parsed form serves only for ordering.
    manifest.version_text = version->get<std::string>();
    const auto parsed_version = parse_semver(manifest.version_text);
    if (!parsed_version) {
        return std::unexpected("its version \"" + manifest.version_text + "\" is not a semantic version");
    }
    manifest.version = *parsed_version;

    auto notes = optional_string(root, "notes");
    if (!notes) {
        return std::unexpected(notes.error());
    }
    manifest.notes = std::move(*notes);
    auto pub_date = optional_string(root, "pub_date");
    if (!pub_date) {
        return std::unexpected(pub_date.error());
    }
    // An absent pub_date is accepted; a present one must pass is_rfc3339.
    if (*pub_date && !is_rfc3339(**pub_date)) {
        return std::unexpected("its pub_date \"" + **pub_date + "\" is not an RFC 3339 date and time");
    }
    manifest.pub_date = std::move(*pub_date);

    const auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object()) {
        return std::unexpected("it has no platforms object");
    }
    // Every platform entry must be an object, even those for other platforms, although only the
    // requested entry is examined further.
    for (const auto& [name, entry] : platforms->items()) {
        if (!entry.is_object()) {
            return std::unexpected("its platform entry \"" + name + "\" is not an object");
        }
    }
    const auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end()) {
        return std::unexpected("it offers no build for " + std::string(platform));
    }
    const std::string where = "its platform entry \"" + std::string(platform) + "\"";
    // Only the requested entry's keys are limited to "url" and "signature".
    if (auto known = only_known_keys(*entry, {"url", "signature"}, where); !known) {
        return std::unexpected(known.error());
    }
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
        return std::unexpected(where + " needs a url and a signature, both texts");
    }
    manifest.url = url->get<std::string>();
    // A plain http address is refused here; a scheme written in capitals still passes.
    if (!is_https_url(manifest.url)) {
        return std::unexpected("its archive address \"" + manifest.url + "\" is not an https address");
    }
    // The signature file text is kept beside its parsed form; the plug-in compares it to tell
    // whether a later check offers the same archive.
    manifest.signature_text = signature->get<std::string>();
    auto parsed_signature = parse_minisign_signature(manifest.signature_text);
    if (!parsed_signature) {
        return std::unexpected("its signature is unreadable: " + parsed_signature.error());
    }
    manifest.signature = std::move(*parsed_signature);
    return manifest;
}

} // namespace

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (ascii_lower(url[i]) != scheme[i]) {
            return false;
        }
    }
    for (const char c : url) {
        // A control character, space or DEL anywhere refuses the address. Bytes at 0x80 and above
        // pass because of the unsigned cast.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
            return false;
        }
    }
    const char first = url[scheme.size()];
    return first != '/' && first != '?' && first != '#' && first != ':' && first != '@';
}

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json_text,
                                                                 std::string_view platform) {
    bool repeated = false;
    const auto root = parse_noting_repeats(json_text, repeated);
    // Malformed text is reported as invalid JSON before any repeated-key result is considered.
    if (root.is_discarded()) {
        return std::unexpected("it is not valid JSON");
    }
    if (repeated) {
        return std::unexpected("it repeats a key");
    }
    try {
        return read_manifest(root, platform);
    } catch (const json::exception& error) {
        // Every access above is type-checked first; this only keeps a library surprise inside the module.
        return std::unexpected(std::string("it could not be read: ") + error.what());
    }
}

// Splits the comment on spaces and tabs. A run of separators yields empty tokens, which match
// neither prefix and are skipped.
std::expected<void, std::string> check_trusted_comment(const UpdateManifest& manifest,
                                                       std::string_view platform) {
    const std::string_view comment = manifest.signature.trusted_comment;
    std::vector<std::string_view> versions;
    std::vector<std::string_view> platforms;
    std::size_t pos = 0;
    while (pos < comment.size()) {
        const auto end = comment.find_first_of(" \t", pos);
        const auto token =
            comment.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // Only tokens that begin with the prefix count, so "myversion:1" is ignored. substr(8) and
        // substr(9) drop "version:" and "platform:".
        if (token.starts_with("version:")) {
            versions.push_back(token.substr(8));
        } else if (token.starts_with("platform:")) {
            platforms.push_back(token.substr(9));
        }
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
    }
    // For a comment "file:x version:0.2.0 platform:linux-x86_64" and a manifest version "0.2.0",
    // both checks pass. A second version token, even an equal one, is refused, and so is
    // "0.2.0+b1" against "0.2.0".
    if (versions.size() != 1 || versions.front() != manifest.version_text) {
        return std::unexpected("its signature is not for version " + manifest.version_text +
                               ", the version the manifest offers");
    }
    if (platforms.size() != 1 || platforms.front() != platform) {
        return std::unexpected("its signature is not for the platform " + std::string(platform));
    }
    return {};
}

} // namespace brindle::updater
