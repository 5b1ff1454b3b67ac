#pragma once
// Key material that the updater tests make for themselves: minisign key pairs (with the minisign tool,
// so the signatures come from the real signer, not from the code under test) and a small certificate
// authority with server certificates (with openssl).

#include <cstdint>
#include <filesystem>
#include <string>

namespace brindle::updater::testing {

struct MinisignKeys {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    // The public-key file as Base64, the form Brindle's configuration holds.
    std::string public_key;
};

enum class SignatureForm : std::uint8_t { Prehashed, Legacy };

// Fails the calling test (and returns empty paths) when the tool fails.
MinisignKeys make_minisign_keys(const std::filesystem::path& dir, const std::string& name);

// The signature file's text for `file`, made by minisign with the given trusted comment.
std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file,
                          const std::string& trusted_comment, SignatureForm form = SignatureForm::Prehashed);

struct CertificateFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
};

struct TestPki {
    std::filesystem::path ca;    // the authority the client trusts
    CertificateFiles good;       // for 127.0.0.1 and localhost, by that authority
    CertificateFiles other_host; // for another host name, by that authority
    CertificateFiles untrusted;  // for 127.0.0.1, by an authority the client does not know
};

TestPki make_test_pki(const std::filesystem::path& dir);

std::string base64(std::string_view bytes);

} // namespace brindle::updater::testing
