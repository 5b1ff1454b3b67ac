/*
 * Makes the key material the updater tests need by running the real command-line tools, so the
 * tests never rely on the code under test to make it. openssl builds two P-256 authorities and
 * server certificates signed by them. minisign makes key pairs and detached signatures, which are
 * returned as text. Every tool goes through run_tool, which turns a non-zero exit into a failed
 * assertion that carries the tool's output.
 */
#include "test_keys.hpp"

#include "test_process.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace brindle::updater::testing {
namespace {

// ASSERT_EQ inside a helper returns only from this function, so callers carry on after a failure;
// set_up checks HasFatalFailure for that reason.
void run_tool(const std::vector<std::string>& argv) {
    const auto result = run_process(argv);
    ASSERT_EQ(result.exit_code, 0) << argv.front() << " failed:\n" << result.output;
}

// A certificate authority: a self-signed P-256 certificate that may sign others.
void make_authority(const std::filesystem::path& cert, const std::filesystem::path& key,
                    const std::string& name) {
    // "-nodes" leaves the private key unencrypted, so later openssl runs read it without a
    // passphrase. The certificate is valid for two days.
    run_tool({BRINDLE_OPENSSL,
              "req",
              "-x509",
              "-new",
              "-newkey",
              "ec",
              "-pkeyopt",
              "ec_paramgen_curve:prime256v1",
              "-nodes",
              "-keyout",
              key.string(),
              "-out",
              cert.string(),
              "-days",
              "2",
              "-subj",
              "/CN=" + name,
              "-addext",
              "basicConstraints=critical,CA:TRUE",
              "-addext",
              "keyUsage=critical,keyCertSign"});
}

// "-CA" and "-CAkey" make req sign the new certificate with the authority's key instead of
// self-signing it. CA:FALSE keeps it from signing others, and the subjectAltName list carries the
// names a client matches against.
CertificateFiles make_server_certificate(const std::filesystem::path& dir, const std::string& stem,
                                         const std::filesystem::path& ca_cert,
                                         const std::filesystem::path& ca_key, const std::string& names) {
    CertificateFiles files{dir / (stem + ".pem"), dir / (stem + ".key")};
    run_tool({BRINDLE_OPENSSL,
              "req",
              "-x509",
              "-new",
              "-newkey",
              "ec",
              "-pkeyopt",
              "ec_paramgen_curve:prime256v1",
              "-nodes",
              "-keyout",
              files.key.string(),
              "-out",
              files.cert.string(),
              "-days",
              "2",
              "-subj",
              "/CN=" + stem,
              "-CA",
              ca_cert.string(),
              "-CAkey",
              ca_key.string(),
              "-addext",
              "subjectAltName=" + names,
              "-addext",
              "basicConstraints=critical,CA:FALSE"});
    return files;
}

} // namespace

std::string base64(std::string_view bytes) {
    // The encoded length that libsodium reports counts a terminating zero. For 3 bytes it gives 5:
    // four Base64 characters plus the zero, which the resize then drops.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

MinisignKeys make_minisign_keys(const std::filesystem::path& dir, const std::string& name) {
    MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key"), {}};
    // "-W" writes the secret key without a password, so signing later runs without a prompt.
    run_tool(
        {BRINDLE_MINISIGN, "-G", "-W", "-p", keys.public_file.string(), "-s", keys.secret_file.string()});
    // The whole public-key file, comment line included, is encoded.
    keys.public_key = base64(read_file(keys.public_file));
    return keys;
}

std::string minisign_sign(const MinisignKeys& keys, const std::filesystem::path& file,
                          const std::string& trusted_comment, SignatureForm form) {
    // The signature is written beside the signed file, read back, and removed, so that directory
    // holds no extra file afterwards.
    const auto signature = file.string() + ".test.minisig";
    std::vector<std::string> argv{
        BRINDLE_MINISIGN, "-S", "-s",           keys.secret_file.string(), "-m", file.string(), "-x",
        signature,        "-t", trusted_comment};
    if (form == SignatureForm::Legacy) {
        argv.emplace_back("-l");
    }
    run_tool(argv);
    auto text = read_file(signature);
    std::filesystem::remove(signature);
    return text;
}

// The untrusted certificate carries the same names as the good one, so only its authority differs.
// The foreign authority's certificate is never placed in TestPki, so a client given pki.ca cannot
// verify it.
TestPki make_test_pki(const std::filesystem::path& dir) {
    TestPki pki;
    pki.ca = dir / "ca.pem";
    const auto ca_key = dir / "ca.key";
    make_authority(pki.ca, ca_key, "Brindle Test Authority");
    pki.good = make_server_certificate(dir, "good", pki.ca, ca_key, "IP:127.0.0.1,DNS:localhost");
    pki.other_host =
        make_server_certificate(dir, "other-host", pki.ca, ca_key, "DNS:downloads.example.invalid");
    const auto foreign_ca = dir / "foreign-ca.pem";
    const auto foreign_key = dir / "foreign-ca.key";
    make_authority(foreign_ca, foreign_key, "Unknown Authority");
    pki.untrusted =
        make_server_certificate(dir, "untrusted", foreign_ca, foreign_key, "IP:127.0.0.1,DNS:localhost");
    return pki;
}

} // namespace brindle::updater::testing
