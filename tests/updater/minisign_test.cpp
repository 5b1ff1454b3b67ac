/*
 * Tests minisign key and signature parsing and verification against output of the minisign tool
 * itself. SetUpTestSuite runs once per suite and makes two key pairs. It writes a 100,007-byte
 * message and signs it three times: prehashed and legacy with our key, and prehashed with theirs,
 * all with the trusted comment "version:0.2.0". The tests parse these texts, change one part at a
 * time and check that verify_minisign accepts only untouched pairs and names the kind of failure.
 */
#include "shell/updater/minisign.hpp"

#include "shell/updater/update_channel.hpp"
#include "test_keys.hpp"
#include "test_process.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace brindle::updater {
namespace {

using testing::SignatureForm;

// Signatures made by the minisign tool over one message, in both forms, by two key pairs.
class MinisignTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A heap-held directory outlives the individual tests; TearDownTestSuite deletes it once
        // all have run.
        dir_ = new testing::TempDir;
        ours_ = testing::make_minisign_keys(dir_->path(), "ours");
        theirs_ = testing::make_minisign_keys(dir_->path(), "theirs");
        message_ = std::string(100'000, 'b') + "the end";
        testing::write_file(dir_->path() / "message", message_);
        prehashed_ = testing::minisign_sign(ours_, dir_->path() / "message", "version:0.2.0");
        legacy_ =
            testing::minisign_sign(ours_, dir_->path() / "message", "version:0.2.0", SignatureForm::Legacy);
        by_theirs_ = testing::minisign_sign(theirs_, dir_->path() / "message", "version:0.2.0");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // A failed parse is recorded with EXPECT and an empty value returned, so the test goes on and
    // fails again where the value is used.
    static MinisignPublicKey key(const testing::MinisignKeys& keys) {
        auto parsed = parse_minisign_public_key(keys.public_key);
        EXPECT_TRUE(parsed) << parsed.error();
        return parsed.value_or(MinisignPublicKey{});
    }

    static MinisignSignature signature(const std::string& text) {
        auto parsed = parse_minisign_signature(text);
        EXPECT_TRUE(parsed) << parsed.error();
        return parsed.value_or(MinisignSignature{});
    }

    static inline testing::TempDir* dir_ = nullptr;
    static inline testing::MinisignKeys ours_;
    static inline testing::MinisignKeys theirs_;
    static inline std::string message_;
    static inline std::string prehashed_;
    static inline std::string legacy_;
    static inline std::string by_theirs_;
};

TEST_F(MinisignTest, AcceptsBothFormsFromTheMinisignTool) {
    const auto prehashed = signature(prehashed_);
    const auto legacy = signature(legacy_);
    EXPECT_EQ(prehashed.algorithm, MinisignAlgorithm::Prehashed);
    EXPECT_EQ(legacy.algorithm, MinisignAlgorithm::Legacy);
    EXPECT_EQ(prehashed.trusted_comment, "version:0.2.0");
    // Both forms verify with our key over the untouched message.
    for (const auto* s : {&prehashed, &legacy}) {
        const auto verified = verify_minisign(key(ours_), *s, testing::bytes_of(message_));
        EXPECT_TRUE(verified) << verified.error();
    }
}

// The expected texts sort failures into three kinds. The signature may not match the content, the
// key id may differ from the key's, or the global signature may no longer cover the trusted
// comment.
TEST_F(MinisignTest, RefusesEveryForgery) {
    static const struct {
        const char* name;
        std::function<void(MinisignSignature&, MinisignPublicKey&, std::string&)> forge;
        const char* error;
    } cases[] = {
        {"changed message", [](auto&, auto&, std::string& m) { m[5000] = 'c'; },
         "does not match its content"},
        {"truncated message", [](auto&, auto&, std::string& m) { m.resize(m.size() / 2); },
         "does not match its content"},
        {"legacy form over changed message",
         [](MinisignSignature& s, auto&, std::string& m) {
             // Tampering with the last byte shows the legacy form also covers the whole message.
             s = signature(legacy_);
             m.back() = 'x';
         },
         "does not match its content"},
        {"another key", [](MinisignSignature& s, auto&, auto&) { s = signature(by_theirs_); }, "another key"},
        {"another key claiming our key id",
         [](MinisignSignature& s, MinisignPublicKey& k, auto&) {
             s = signature(by_theirs_);
             // With our key id copied in, the id check passes and the signature check then reports
             // a content mismatch.
             s.key_id = k.key_id;
         },
         "does not match its content"},
        {"prehashed signature read as legacy",
         [](MinisignSignature& s, auto&, auto&) { s.algorithm = MinisignAlgorithm::Legacy; },
         "does not match its content"},
        {"altered trusted comment",
         [](MinisignSignature& s, auto&, auto&) { s.trusted_comment = "version:9.9.9"; }, "was altered"},
        {"altered global signature", [](MinisignSignature& s, auto&, auto&) { s.global_signature[0] ^= 1; },
         "was altered"},
        {"another key's trusted comment",
         [](MinisignSignature& s, auto&, auto&) {
             // Only the global signature is swapped, so the trusted comment is unchanged but
             // signed under another key; it is reported as altered.
             s.global_signature = signature(by_theirs_).global_signature;
         },
         "was altered"},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case keep one forgery from reaching the next.
        auto s = signature(prehashed_);
        auto k = key(ours_);
        auto message = message_;
        c.forge(s, k, message);
        const auto verified = verify_minisign(k, s, testing::bytes_of(message));
        ASSERT_FALSE(verified) << c.name;
        EXPECT_NE(verified.error().find(c.error), std::string::npos) << c.name << ": " << verified.error();
    }
}

TEST_F(MinisignTest, RefusesMalformedSignaturesAndKeys) {
    // Splits on newlines and drops any text after the last one, so a four-line file ending in a
    // newline gives four lines.
    const auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    };
    const auto lines = lines_of(prehashed_);
    ASSERT_EQ(lines.size(), 4u);
    // These are rejected in order. They are: empty text, no global signature, an extra line, a cut
    // signature line, a non-Base64 character, a first line that is not the untrusted comment, the
    // last two lines swapped, and a 74-byte signature blob with the tag "Xy".
    const std::string bad_signatures[] = {
        "",
        lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", // no global signature
        lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\nextra\n",
        lines[0] + "\n" + lines[1].substr(0, 40) + "\n" + lines[2] + "\n" + lines[3] + "\n", // short
        lines[0] + "\n" + lines[1] + "!\n" + lines[2] + "\n" + lines[3] + "\n",              // not Base64
        "comment\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n",
        lines[0] + "\n" + lines[1] + "\n" + lines[3] + "\n" + lines[2] + "\n", // lines swapped
        lines[0] + "\n" + testing::base64("Xy" + std::string(72, '\0')) + "\n" + lines[2] + "\n" + lines[3] +
            "\n",
    };
    for (const auto& text : bad_signatures) {
        EXPECT_FALSE(parse_minisign_signature(text)) << text;
    }
    // The same file with Windows line ends is still the same signature.
    EXPECT_TRUE(
        parse_minisign_signature(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3]));

    // The bad keys are built from this file's two lines. They are: the bare key line, the Base64
    // of one line, the file with four characters cut from the key line, a file with a 42-byte blob
    // starting "ED" and then zeros, and our accepted key with an extra '='.
    const auto pub = testing::read_file(ours_.public_file);
    const auto pub_lines = lines_of(pub);
    ASSERT_EQ(pub_lines.size(), 2u);
    const std::string bad_keys[] = {
        "",
        pub_lines[1],                         // the key line alone, not the file
        testing::base64(pub_lines[1] + "\n"), // one line
        testing::base64(pub_lines[0] + "\n" + pub_lines[1].substr(4) + "\n"),
        testing::base64(pub_lines[0] + "\n" + testing::base64("ED" + std::string(40, '\0')) + "\n"),
        ours_.public_key + "=",
    };
    for (const auto& text : bad_keys) {
        EXPECT_FALSE(parse_minisign_public_key(text)) << text;
    }
}

TEST(UpdateChannel, TheCompiledInKeyIsAMinisignKeyOfTheRightLength) {
    // Pins the compiled-in update key to 152 characters and checks that it parses as a minisign
    // public key.
    EXPECT_EQ(UPDATE_PUBLIC_KEY.size(), 152u);
    const auto key = parse_minisign_public_key(UPDATE_PUBLIC_KEY);
    EXPECT_TRUE(key) << key.error();
}

} // namespace
} // namespace brindle::updater
