/*
 * Tests how the update manifest is read. A valid manifest is built as JSON, edited per case and
 * serialized, and parse_update_manifest must either accept it for linux-x86_64 or refuse it with
 * an error containing a given fragment. The signature fields only need the right shape here,
 * because parsing splits them without verifying them. is_https_url is checked on its own, and
 * check_trusted_comment is run on manifests that parse, so refusing a comment stays separate from
 * refusing a manifest.
 */
#include "shell/updater/update_manifest.hpp"

#include "test_keys.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace brindle::updater {
namespace {

using nlohmann::json;

// A signature file of the right shape; its bytes are not a real signature (these tests only read it).
std::string signature_text(const std::string& trusted_comment) {
    // The raw signature is a two-letter algorithm tag, an 8-byte key id and a 64-byte signature,
    // with filler bytes for both. ReadsAValidManifest expects this tag to be read as Prehashed.
    std::string raw = "ED" + std::string(8 + 64, '\x11');
    // The four lines follow a minisign signature file: untrusted comment, Base64 signature,
    // trusted comment, then the Base64 64-byte signature over the trusted comment.
    return "untrusted comment: test\n" + testing::base64(raw) + "\ntrusted comment: " + trusted_comment +
           "\n" + testing::base64(std::string(64, '\x22')) + "\n";
}

// The aarch64 entry holds text that is no signature at all, so parsing for x86_64 must not read
// other platforms' signatures. The "entry not an object" case shows their shape is still checked.
json valid_manifest() {
    return {
        {"version", "0.2.0"},
        {"notes", "Faster pasting."},
        {"pub_date", "2026-01-31T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", "https://brindle.app/apps/brindle/downloads/brindle-0.2.0-linux-x86_64"},
            {"signature", signature_text("timestamp:1 version:0.2.0 platform:linux-x86_64")}}},
          {"linux-aarch64", {{"url", "https://brindle.app/a"}, {"signature", "other builds are not read"}}}}},
    };
}

TEST(UpdateManifest, ReadsAValidManifest) {
    const auto manifest = parse_update_manifest(valid_manifest().dump(), "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version_text, "0.2.0");
    EXPECT_EQ(manifest->notes, "Faster pasting.");
    EXPECT_EQ(manifest->pub_date, "2026-01-31T12:00:00Z");
    EXPECT_EQ(manifest->url, "https://brindle.app/apps/brindle/downloads/brindle-0.2.0-linux-x86_64");
    EXPECT_EQ(manifest->signature.algorithm, MinisignAlgorithm::Prehashed);
    EXPECT_EQ(manifest->signature.trusted_comment, "timestamp:1 version:0.2.0 platform:linux-x86_64");
    EXPECT_TRUE(check_trusted_comment(*manifest, "linux-x86_64"));
}

// The date with fractional seconds and a +01:00 offset must be accepted, so the parser takes more
// than the plain "Z" form.
TEST(UpdateManifest, NotesAndDateMayBeLeftOut) {
    auto doc = valid_manifest();
    doc.erase("notes");
    doc["pub_date"] = "2026-01-31T12:00:00.250+01:00";
    auto manifest = parse_update_manifest(doc.dump(), "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_FALSE(manifest->notes);
    doc.erase("pub_date");
    manifest = parse_update_manifest(doc.dump(), "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_FALSE(manifest->pub_date);
}

TEST(UpdateManifest, RefusesEveryMalformedManifest) {
    static const struct {
        const char* name;
        std::function<std::string()> text;
        const char* error;
    } cases[] = {
        {"not JSON", [] { return std::string("{\"version\": \"0.2.0\""); }, "is not valid JSON"},
        {"empty", [] { return std::string(); }, "is not valid JSON"},
        {"not UTF-8", [] { return std::string("{\"version\": \"0.2.\xff\"}"); }, "is not valid JSON"},
        {"an array", [] { return std::string("[]"); }, "is not a JSON object"},
        {"repeated key",
         [] {
             // Dropping the opening brace and putting a version key in front leaves the original
             // "version" later in the same object. The text reads {"version": "9.9.9",
             // "version":"0.2.0",…}, which must be refused rather than resolved to either value.
             auto text = valid_manifest().dump();
             return "{\"version\": \"9.9.9\", " + text.substr(1);
         },
         "repeats a key"},
        {"unknown key",
         [] {
             auto d = valid_manifest();
             // "signature" belongs inside a platform entry, so at the top level it is unknown.
             d["signature"] = "x";
             return d.dump();
         },
         "unknown key"},
        {"no version",
         [] {
             auto d = valid_manifest();
             d.erase("version");
             return d.dump();
         },
         "no version"},
        {"numeric version",
         [] {
             auto d = valid_manifest();
             // A number is refused with the same error as a missing version: only a string counts.
             d["version"] = 2;
             return d.dump();
         },
         "no version"},
        {"v prefix",
         [] {
             auto d = valid_manifest();
             d["version"] = "v0.2.0";
             return d.dump();
         },
         "is not a semantic version"},
        {"notes not text",
         [] {
             auto d = valid_manifest();
             d["notes"] = json::array();
             return d.dump();
         },
         "\"notes\" is not a text"},
        {"bad date",
         [] {
             auto d = valid_manifest();
             d["pub_date"] = "31.01.2026";
             return d.dump();
         },
         "is not an RFC 3339"},
        {"month 13",
         [] {
             auto d = valid_manifest();
             // The date has the right shape but an out-of-range month, so range checks are needed,
             // not only pattern checks.
             d["pub_date"] = "2026-13-01T00:00:00Z";
             return d.dump();
         },
         "is not an RFC 3339"},
        {"no platforms",
         [] {
             auto d = valid_manifest();
             d.erase("platforms");
             return d.dump();
         },
         "no platforms object"},
        {"no entry for this platform",
         [] {
             auto d = valid_manifest();
             d["platforms"].erase("linux-x86_64");
             return d.dump();
         },
         "offers no build for linux-x86_64"},
        {"entry not an object",
         [] {
             auto d = valid_manifest();
             // Breaking the entry of another platform still fails the parse for linux-x86_64:
             // every entry must be an object.
             d["platforms"]["linux-aarch64"] = "x";
             return d.dump();
         },
         "is not an object"},
        {"unknown entry key",
         [] {
             auto d = valid_manifest();
             d["platforms"]["linux-x86_64"]["size"] = 1;
             return d.dump();
         },
         "unknown key \"size\""},
        {"no url",
         [] {
             auto d = valid_manifest();
             d["platforms"]["linux-x86_64"].erase("url");
             return d.dump();
         },
         "needs a url and a signature"},
        {"http url",
         [] {
             auto d = valid_manifest();
             d["platforms"]["linux-x86_64"]["url"] = "http://brindle.app/brindle";
             return d.dump();
         },
         "is not an https address"},
        {"file url",
         [] {
             auto d = valid_manifest();
             d["platforms"]["linux-x86_64"]["url"] = "file:///usr/bin/brindle";
             return d.dump();
         },
         "is not an https address"},
        {"unreadable signature",
         [] {
             auto d = valid_manifest();
             d["platforms"]["linux-x86_64"]["signature"] = "RWQ...";
             return d.dump();
         },
         "its signature is unreadable"},
    };
    for (const auto& c : cases) {
        const auto manifest = parse_update_manifest(c.text(), "linux-x86_64");
        // ASSERT stops the loop when a case parses, because error() must not be read from a value.
        ASSERT_FALSE(manifest) << c.name;
        EXPECT_NE(manifest.error().find(c.error), std::string::npos) << c.name << ": " << manifest.error();
    }
}

// The scheme is matched without regard to case, and a non-empty host without spaces must follow
// "//". "https:brindle.app" fails because it lacks the slashes.
TEST(UpdateManifest, KnowsHttpsAddresses) {
    static const struct {
        const char* url;
        bool https;
    } cases[] = {
        {"https://brindle.app/x", true},
        {"HTTPS://brindle.app/x", true},
        {"https://127.0.0.1:8443/x", true},
        {"http://brindle.app/x", false},
        {"https://", false},
        {"https:///x", false},
        {"https://a b/x", false},
        {"ftp://brindle.app/x", false},
        {"//brindle.app/x", false},
        {"https:brindle.app", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_https_url(c.url), c.https) << c.url;
    }
}

// The trusted comment must hold tokens naming exactly the offered version and the platform,
// separated by spaces or tabs. A prerelease of the version does not match, and a second,
// conflicting version token makes the comment refused even when a matching one is present.
TEST(UpdateManifest, TheTrustedCommentMustNameTheOfferedVersionAndPlatform) {
    static const struct {
        const char* comment;
        const char* error; // null: accepted
    } cases[] = {
        {"timestamp:1 file:brindle version:0.2.0 platform:linux-x86_64", nullptr},
        {"version:0.2.0\tplatform:linux-x86_64", nullptr},
        {"timestamp:1 file:brindle", "is not for version 0.2.0"},
        {"version:0.1.0 platform:linux-x86_64", "is not for version 0.2.0"},
        {"version:0.2.0-rc.1 platform:linux-x86_64", "is not for version 0.2.0"},
        {"version:0.2.0 version:0.1.0 platform:linux-x86_64", "is not for version 0.2.0"},
        {"version:0.2.0 platform:linux-aarch64", "is not for the platform linux-x86_64"},
        {"version:0.2.0", "is not for the platform linux-x86_64"},
    };
    for (const auto& c : cases) {
        auto doc = valid_manifest();
        // Only the trusted comment differs between cases, and every case must still parse, so the
        // refusal comes from check_trusted_comment alone.
        doc["platforms"]["linux-x86_64"]["signature"] = signature_text(c.comment);
        const auto manifest = parse_update_manifest(doc.dump(), "linux-x86_64");
        ASSERT_TRUE(manifest) << manifest.error();
        const auto checked = check_trusted_comment(*manifest, "linux-x86_64");
        if (c.error == nullptr) {
            EXPECT_TRUE(checked) << c.comment << ": " << checked.error();
        } else {
            ASSERT_FALSE(checked) << c.comment;
            EXPECT_NE(checked.error().find(c.error), std::string::npos)
                << c.comment << ": " << checked.error();
        }
    }
}

} // namespace
} // namespace brindle::updater
