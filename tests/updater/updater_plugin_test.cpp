// The plug-in end to end: a loopback HTTPS server with certificates and minisign keys that the test
// makes, a release made by scripts/release, and an installed executable in a temporary folder.

#include "shell/updater/updater_plugin.hpp"

#include "lib/base/app_config.hpp"
#include "test_keys.hpp"
#include "test_process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace brindle::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The release script gets these values, and the "check" answer must give them back.
constexpr std::string_view NEW_VERSION = "0.2.0";
constexpr std::string_view RELEASE_NOTES = "Pastes faster.";

constexpr std::string_view host_of(std::string_view url) {
    url.remove_prefix(std::string_view("https://").size());
    return url.substr(0, url.find('/'));
}
// host_of assumes this prefix, so the prefix is asserted first.
static_assert(UPDATE_ENDPOINT.starts_with("https://"));
static_assert(host_of(UPDATE_ENDPOINT) == WEBSITE_HOST, "the update channel lives on the product's web site");

// The server, the keys and one release, made once per test process.
struct Channel {
    testing::TempDir dir;
    testing::TestPki pki;
    testing::MinisignKeys keys;
    testing::MinisignKeys other_keys;
    fs::path www;
    std::unique_ptr<testing::BackgroundProcess> server;
    json ports;
    std::string archive_name;
    std::string archive;      // the published executable's bytes
    json manifest;            // as scripts/release wrote it
    std::string release_path; // the archive's path on the server
    bool ready = false;

    [[nodiscard]] std::string url(std::string_view listener, std::string_view scheme,
                                  std::string_view path) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(ports.at(listener).get<int>()) + "/" +
               std::string(path);
    }
    [[nodiscard]] std::string https(std::string_view path) const { return url("https", "https", path); }
    [[nodiscard]] std::string signature() const {
        return manifest["platforms"]["linux-x86_64"]["signature"].get<std::string>();
    }

    // Publishes `doc` (or raw text) as a manifest and answers its address.
    std::string serve_manifest(const std::string& name, const std::string& text) const {
        testing::write_file(www / "cases" / (name + ".json"), text);
        return https("files/cases/" + name + ".json");
    }
};

// The certificates and keys come first, because the server needs the certificates and the release
// needs the keys. The fatal-failure check covers helper assertions, which return only from the
// helpers; after any failure, set_up returns early with ready left false.
void set_up(Channel& c) {
    c.pki = testing::make_test_pki(c.dir.path());
    c.keys = testing::make_minisign_keys(c.dir.path(), "release");
    c.other_keys = testing::make_minisign_keys(c.dir.path(), "other");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    c.www = c.dir.path() / "www";
    fs::create_directories(c.www / "cases");

    c.server = std::make_unique<testing::BackgroundProcess>(std::vector<std::string>{
        BRINDLE_PYTHON3, BRINDLE_HTTPS_SERVER, "--root", c.www.string(), "--good-cert",
        c.pki.good.cert.string(), "--good-key", c.pki.good.key.string(), "--other-host-cert",
        c.pki.other_host.cert.string(), "--other-host-key", c.pki.other_host.key.string(), "--untrusted-cert",
        c.pki.untrusted.cert.string(), "--untrusted-key", c.pki.untrusted.key.string()});
    ASSERT_TRUE(c.server->started());
    // The server reports its ports as one JSON line before it serves anything.
    const auto line = c.server->read_line(20s);
    ASSERT_TRUE(line) << "the test server did not report its ports";
    c.ports = json::parse(*line);

    // The base URL points at files/release, so the archive URL in the written latest.json resolves
    // on this server. PYTHON3 tells the script which interpreter to use.
    const auto released = testing::run_process(
        {BRINDLE_RELEASE_SCRIPT, "--secret-key", c.keys.secret_file.string(), "--public-key",
         c.keys.public_file.string(), "--version", std::string(NEW_VERSION), "--notes",
         std::string(RELEASE_NOTES), "--binary", BRINDLE_TEST_APP, "--base-url", c.https("files/release"),
         "--out", (c.www / "release").string()},
        {"PYTHON3=" BRINDLE_PYTHON3});
    ASSERT_EQ(released.exit_code, 0) << released.output;
    c.manifest = json::parse(testing::read_file(c.www / "release" / "latest.json"));
    c.archive_name = "brindle-" + std::string(NEW_VERSION) + "-linux-x86_64";
    c.archive = testing::read_file(c.www / "release" / c.archive_name);
    // The published archive must be the test app byte for byte, so that the installed file can be
    // run and its output checked.
    ASSERT_EQ(c.archive, testing::read_file(BRINDLE_TEST_APP));
    c.release_path = "release/" + c.archive_name;
    c.ready = true;
}

// The function-local static is built once, on the first call, even when tests run in any order. A
// failed set_up is not retried, so later tests see ready false. At exit its destruction ends the
// server and removes the directory.
Channel& channel() {
    static const auto made = [] {
        auto c = std::make_unique<Channel>();
        set_up(*c);
        return c;
    }();
    return *made;
}

// The executable that an update replaces, and what it was before.
struct Installed {
    testing::TempDir dir;
    fs::path exe = dir.path() / "brindle";
    std::string old_content = "#!/bin/sh\necho old build\n";
    ino_t old_inode = 0;

    Installed() {
        testing::write_file(exe, old_content);
        fs::permissions(exe, fs::perms(0755));
        struct stat s {};
        ::stat(exe.c_str(), &s);
        old_inode = s.st_ino;
    }

    // Three checks: the same inode, the same content, and no other entry in the folder.
    void expect_untouched() const {
        struct stat s {};
        ASSERT_EQ(::stat(exe.c_str(), &s), 0);
        EXPECT_EQ(s.st_ino, old_inode);
        EXPECT_EQ(testing::read_file(exe), old_content);
        EXPECT_EQ(names(), std::vector<std::string>{"brindle"}) << "a temporary file was left beside it";
    }

    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            found.push_back(entry.path().filename().string());
        }
        return found;
    }
};

struct Events {
    std::mutex lock;
    std::vector<json> progress;

    // The sink may be called from the plug-in's worker threads, so events are stored under the
    // lock. An event of any other name fails the test.
    gtk::PluginEventSink sink() {
        return [this](std::string_view name, std::string_view payload) {
            ASSERT_EQ(name, UPDATE_PROGRESS_EVENT);
            std::lock_guard guard(lock);
            progress.push_back(json::parse(payload));
        };
    }
    // Returns the events so far and empties the list, so each call sees only what happened since
    // the last one.
    std::vector<json> taken() {
        std::lock_guard guard(lock);
        return std::exchange(progress, {});
    }
};

struct Answer {
    // The default is an error, so a call that times out yields a failed result rather than a
    // success.
    std::expected<std::string, std::string> result = std::unexpected("no answer");
    std::thread::id thread;
};

// The plug-in's answer with the error's text only, which is what these tests read.
std::expected<std::string, std::string> text_of(std::expected<std::string, CommandError> result) {
    if (!result) {
        return std::unexpected(std::move(result.error().message));
    }
    return std::move(*result);
}

// Calls one command and waits for its answer, which must come from another thread than the caller's.
Answer call(const gtk::PluginCommands& plugin, std::string_view command, std::string_view args = "{}",
            std::chrono::seconds limit = 60s) {
    // The promise is shared with the callback so it stays alive if the callback runs after call
    // has already returned on timeout.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    plugin.handle(command, args, [promise](std::expected<std::string, CommandError> result) {
        promise->set_value(Answer{text_of(std::move(result)), std::this_thread::get_id()});
    });
    if (future.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << command << " was not answered within " << limit.count() << " s";
        // The default Answer carries the "no answer" error and an empty thread id.
        return {};
    }
    return future.get();
}

Answer call_on_worker(const gtk::PluginCommands& plugin, std::string_view command) {
    auto answer = call(plugin, command);
    EXPECT_NE(answer.thread, std::this_thread::get_id()) << command << " was answered on the calling thread";
    return answer;
}

// Generous timeouts keep slow machines from failing the normal cases; refusal cases lower the one
// they test.
UpdaterConfig config_for(const Channel& c, const Installed& installed) {
    UpdaterConfig config;
    config.endpoint = c.https("files/release/latest.json");
    config.public_key = c.keys.public_key;
    config.executable_path = installed.exe;
    config.ca_file = c.pki.ca;
    config.connect_timeout = 10s;
    config.stall_timeout = 10s;
    config.manifest_timeout = 20s;
    return config;
}

// Runs the full path: check offers the release, download must leave the executable alone and
// report progress, and install must replace it with a file that runs. A second check then finds
// nothing newer.
TEST(UpdaterPluginThreads, ChecksDownloadsAndInstallsAGoodUpdateAndTheNewBinaryRuns) {
    auto& c = channel();
    ASSERT_TRUE(c.ready);
    Installed installed;
    Events events;
    const auto plugin = make_updater_plugin(config_for(c, installed), events.sink());
    EXPECT_EQ(plugin.plugin, "updater");

    const auto checked = call_on_worker(plugin, "check");
    ASSERT_TRUE(checked.result) << checked.result.error();
    const auto offer = json::parse(*checked.result);
    EXPECT_EQ(offer["version"], NEW_VERSION);
    // 0.1.5 is the version the plug-in reports as installed; the old script itself carries no
    // version.
    EXPECT_EQ(offer["currentVersion"], "0.1.5");
    EXPECT_EQ(offer["body"], RELEASE_NOTES);
    EXPECT_EQ(offer["date"], c.manifest["pub_date"]);

    const auto downloaded = call_on_worker(plugin, "download");
    ASSERT_TRUE(downloaded.result) << downloaded.result.error();
    EXPECT_EQ(*downloaded.result, "null");
    installed.expect_untouched(); // downloading writes nothing in place
    const auto progress = events.taken();
    // Progress must arrive at least twice and never go back, and the last event must report the
    // whole archive, both as downloaded and as total.
    ASSERT_GE(progress.size(), 2u);
    std::uint64_t last = 0;
    for (const auto& p : progress) {
        EXPECT_EQ(p["phase"], "download");
        EXPECT_GE(p["downloaded"].get<std::uint64_t>(), last);
        last = p["downloaded"].get<std::uint64_t>();
    }
    EXPECT_EQ(progress.back()["downloaded"], c.archive.size());
    EXPECT_EQ(progress.back()["total"], c.archive.size());

    const auto install = call_on_worker(plugin, "install");
    ASSERT_TRUE(install.result) << install.result.error();
    const auto phases = events.taken();
    // Install adds exactly two events after the download's: "install", then "done" with the full
    // size.
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0]["phase"], "install");
    EXPECT_EQ(phases[1]["phase"], "done");
    EXPECT_EQ(phases[1]["downloaded"], c.archive.size());

    EXPECT_EQ(testing::read_file(installed.exe), c.archive);
    // The new file keeps the 0755 mode and replaces the old one under the same name, with nothing
    // left beside it.
    EXPECT_EQ(fs::status(installed.exe).permissions(), fs::perms(0755));
    EXPECT_EQ(installed.names(), std::vector<std::string>{"brindle"});
    const auto ran = testing::run_process({installed.exe.string()});
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_EQ(ran.output, "Brindle test build\n");

    // The installed version is now the newest: nothing more is offered.
    const auto again = call_on_worker(plugin, "check");
    ASSERT_TRUE(again.result) << again.result.error();
    EXPECT_EQ(*again.result, "null");
}

// Re-signs the published archive in minisign's legacy form with the release's own key and trusted
// comment. It serves the manifest with an archive address that the server redirects to another
// https address.
TEST(UpdaterPluginThreads, DownloadsAndInstallsInOneCommandWithALegacySignatureThroughAnHttpsRedirect) {
    auto& c = channel();
    ASSERT_TRUE(c.ready);
    Installed installed;
    Events events;
    auto doc = c.manifest;
    const auto signature = c.signature();
    // The marker "\ntrusted comment: " is 18 characters long, so the substring starts at the
    // comment itself. The substr at the next newline then cuts off the global signature line that
    // follows.
    const auto comment = signature.substr(signature.find("\ntrusted comment: ") + 18);
    doc["platforms"]["linux-x86_64"]["signature"] =
        testing::minisign_sign(c.keys, c.www / c.release_path, comment.substr(0, comment.find('\n')),
                               testing::SignatureForm::Legacy);
    doc["platforms"]["linux-x86_64"]["url"] = c.https("redirect/" + c.release_path);
    auto config = config_for(c, installed);
    config.endpoint = c.serve_manifest("legacy", doc.dump());
    const auto plugin = make_updater_plugin(config, events.sink());

    // download_and_install refuses to run before a check, so check comes first.
    ASSERT_TRUE(call_on_worker(plugin, "check").result);
    const auto done = call_on_worker(plugin, "download_and_install");
    ASSERT_TRUE(done.result) << done.result.error();
    EXPECT_EQ(events.taken().back()["phase"], "done");
    EXPECT_EQ(testing::run_process({installed.exe.string()}).output, "Brindle test build\n");
}

struct Refusal {
    const char* name;
    // Changes the configuration (endpoint, limits) and publishes what the case needs.
    std::function<void(const Channel&, UpdaterConfig&)> prepare;
    // A part of the error that check or, when check succeeds, download_and_install must answer.
    const char* error;
};

// A manifest like the release's, changed by `edit`, published under the case's name.
std::function<void(const Channel&, UpdaterConfig&)> serve(std::string name,
                                                          std::function<void(const Channel&, json&)> edit) {
    return [name, edit](const Channel& c, UpdaterConfig& config) {
        auto doc = c.manifest;
        edit(c, doc);
        config.endpoint = c.serve_manifest(name, doc.dump());
    };
}

json& entry(json& doc) {
    return doc["platforms"]["linux-x86_64"];
}

const Refusal refusals[] = {
    {"wrong_signature",
     serve("wrong_signature",
           [](const Channel& c, json& doc) {
               testing::write_file(c.www / "cases" / "other-build", "another build");
               // A real signature by the right key, but over other content.
               entry(doc)["signature"] = testing::minisign_sign(c.keys, c.www / "cases" / "other-build",
                                                                "version:0.2.0 platform:linux-x86_64");
           }),
     "its signature does not match its content"},
    {"signature_by_another_key",
     serve("signature_by_another_key",
           [](const Channel& c, json& doc) {
               entry(doc)["signature"] = testing::minisign_sign(c.other_keys, c.www / c.release_path,
                                                                "version:0.2.0 platform:linux-x86_64");
           }),
     "signed with another key"},
    {"altered_trusted_comment",
     serve("altered_trusted_comment",
           [](const Channel& c, json& doc) {
               auto s = c.signature();
               // "timestamp:" is 10 characters, so a '1' is inserted after it: "timestamp:17…"
               // becomes "timestamp:117…". The signature over the trusted comment then no longer
               // matches.
               s.replace(s.find("timestamp:"), 10, "timestamp:1");
               entry(doc)["signature"] = s;
           }),
     "trusted comment of its signature was altered"},
    {"old_signature_offered_as_newer_version",
     serve("old_signature_offered_as_newer_version",
           [](const Channel&, json& doc) { doc["version"] = "0.3.0"; }),
     "is not for version 0.3.0"},
    {"truncated_archive",
     serve("truncated_archive",
           [](const Channel& c, json& doc) {
               // Half the archive is served completely under its own length, so the transfer
               // succeeds and only the signature can catch it.
               testing::write_file(c.www / "cases" / "truncated", c.archive.substr(0, c.archive.size() / 2));
               entry(doc)["url"] = c.https("files/cases/truncated");
           }),
     "its signature does not match its content"},
    {"transfer_cut_short",
     serve("transfer_cut_short",
           [](const Channel& c, json& doc) { entry(doc)["url"] = c.https("cut/" + c.release_path); }),
     "ended the transfer before it was complete"},
    {"oversized_archive",
     [](const Channel& c, UpdaterConfig& config) { config.max_archive_bytes = c.archive.size() - 1; },
     "larger than the limit"},
    {"oversized_archive_of_unannounced_size",
     [](const Channel& c, UpdaterConfig& config) {
         // Calling serve(...)(c, config) publishes the manifest right away. Under "no-length/" the
         // server sends no size, so the limit must be enforced while bytes arrive.
         serve("unannounced_size", [](const Channel& c, json& doc) {
             entry(doc)["url"] = c.https("no-length/" + c.release_path);
         })(c, config);
         config.max_archive_bytes = c.archive.size() - 1;
     },
     "larger than the limit"},
    {"http_archive_address",
     serve("http_archive_address",
           [](const Channel& c, json& doc) {
               entry(doc)["url"] = c.url("http", "http", "files/" + c.release_path);
           }),
     "is not an https address"},
    {"http_endpoint",
     [](const Channel& c, UpdaterConfig& config) {
         config.endpoint = c.url("http", "http", "files/release/latest.json");
     },
     "is not an https address"},
    {"redirect_to_http",
     serve(
         "redirect_to_http",
         [](const Channel& c, json& doc) { entry(doc)["url"] = c.https("redirect-http/" + c.release_path); }),
     "redirected to an address that is not https"},
    {"endpoint_certificate_for_another_host",
     [](const Channel& c, UpdaterConfig& config) {
         config.endpoint = c.url("other_host", "https", "files/release/latest.json");
     },
     "certificate could not be verified"},
    {"endpoint_certificate_of_an_unknown_authority",
     [](const Channel& c, UpdaterConfig& config) {
         config.endpoint = c.url("untrusted", "https", "files/release/latest.json");
     },
     "certificate could not be verified"},
    {"archive_certificate_for_another_host",
     serve("archive_certificate_for_another_host",
           [](const Channel& c, json& doc) {
               entry(doc)["url"] = c.url("other_host", "https", "files/" + c.release_path);
           }),
     "certificate could not be verified"},
    {"equal_version", serve("equal_version", [](const Channel&, json& doc) { doc["version"] = "0.1.5"; }),
     "has no update to download"},
    {"older_version", serve("older_version", [](const Channel&, json& doc) { doc["version"] = "0.1.4"; }),
     "has no update to download"},
    {"prerelease_of_the_installed_version",
     serve("prerelease", [](const Channel&, json& doc) { doc["version"] = "0.1.5-rc.2"; }),
     "has no update to download"},
    {"malformed_manifest",
     [](const Channel& c, UpdaterConfig& config) {
         config.endpoint = c.serve_manifest("malformed", R"({"version": "0.2.0", "platforms": )");
     },
     "is not valid JSON"},
    {"server_stalls_mid_download",
     [](const Channel& c, UpdaterConfig& config) {
         serve("stall", [](const Channel& c, json& doc) {
             entry(doc)["url"] = c.https("stall/" + c.release_path);
         })(c, config);
         // Two seconds is far shorter than the call's 60 s limit, so the stall must be detected by
         // the plug-in.
         config.stall_timeout = 2s;
     },
     "stopped answering"},
    // A byte a second never stalls the transfer, so only the rate and the time limits end it.
    {"manifest_trickles_below_the_minimum_rate",
     [](const Channel& c, UpdaterConfig& config) {
         config.endpoint = c.https("trickle/release/latest.json");
         config.slow_transfer_time = 3s;
     },
     "sent less than 1024 bytes a second for 3 seconds"},
    {"manifest_takes_longer_than_its_time_limit",
     [](const Channel& c, UpdaterConfig& config) {
         config.endpoint = c.https("trickle/release/latest.json");
         // With the minimum rate at zero, the rate check no longer applies, and the case expects
         // the manifest's overall time limit to end the transfer.
         config.min_transfer_rate = 0;
         config.manifest_timeout = 3s;
     },
     "took longer than the limit of 3 seconds"},
    {"archive_trickles_below_the_minimum_rate",
     [](const Channel& c, UpdaterConfig& config) {
         serve("trickle", [](const Channel& c, json& doc) {
             entry(doc)["url"] = c.https("trickle/" + c.release_path);
         })(c, config);
         config.slow_transfer_time = 3s;
     },
     "sent less than 1024 bytes a second for 3 seconds"},
    {"archive_takes_longer_than_its_time_limit",
     [](const Channel& c, UpdaterConfig& config) {
         serve("trickle", [](const Channel& c, json& doc) {
             entry(doc)["url"] = c.https("trickle/" + c.release_path);
         })(c, config);
         config.min_transfer_rate = 0;
         config.archive_timeout = 3s;
     },
     "took longer than the limit of 3 seconds"},
};

// One case: check, then (when check found something) download_and_install, must refuse.
void expect_refused(const Channel& c, const Refusal& refusal) {
    Installed installed;
    Events events;
    auto config = config_for(c, installed);
    refusal.prepare(c, config);
    const auto plugin = make_updater_plugin(config, events.sink());

    const auto checked = call_on_worker(plugin, "check");
    std::string error;
    if (!checked.result) {
        error = checked.result.error();
        // Nothing found, so nothing can be installed.
        EXPECT_FALSE(call_on_worker(plugin, "download_and_install").result);
    } else {
        const auto install = call_on_worker(plugin, "download_and_install");
        ASSERT_FALSE(install.result) << "installed although it should have been refused";
        error = install.result.error();
        if (*checked.result != "null") {
            EXPECT_NE(error.find("Nothing was changed."), std::string::npos) << error;
        }
    }
    EXPECT_NE(error.find(refusal.error), std::string::npos) << error;
    EXPECT_TRUE(error.starts_with("Brindle ")) << error;
    installed.expect_untouched();
    for (const auto& p : events.taken()) {
        EXPECT_EQ(p["phase"], "download") << "an install began";
    }
}

TEST(UpdaterPluginThreads, RefusesEveryBadUpdateAndLeavesTheInstalledExecutableUntouched) {
    auto& c = channel();
    ASSERT_TRUE(c.ready);
    for (const auto& refusal : refusals) {
        // SCOPED_TRACE puts the case name on each failure, and an ASSERT inside expect_refused
        // ends only that case.
        SCOPED_TRACE(refusal.name);
        expect_refused(c, refusal);
    }
}

TEST(UpdaterPluginThreads, RefusesCommandsItCannotRunYet) {
    auto& c = channel();
    ASSERT_TRUE(c.ready);
    Installed installed;
    Events events;
    const auto plugin = make_updater_plugin(config_for(c, installed), events.sink());

    // Unknown commands and bad arguments are answered at once, on the caller's thread.
    const auto unknown = call(plugin, "uninstall");
    ASSERT_FALSE(unknown.result);
    EXPECT_NE(unknown.result.error().find("\"uninstall\""), std::string::npos);
    const auto bad_args = call(plugin, "check", "[1]");
    ASSERT_FALSE(bad_args.result);
    EXPECT_NE(bad_args.result.error().find("JSON object"), std::string::npos);

    static const struct {
        const char* command;
        const char* error;
    } cases[] = {
        {"download", "Check for updates first."},
        {"install", "Check for updates first."},
        {"download_and_install", "Check for updates first."},
    };
    // Before any check, every command that needs an offer is refused.
    for (const auto& k : cases) {
        const auto answer = call_on_worker(plugin, k.command);
        ASSERT_FALSE(answer.result) << k.command;
        EXPECT_NE(answer.result.error().find(k.error), std::string::npos) << answer.result.error();
    }
    ASSERT_TRUE(call_on_worker(plugin, "check").result);
    // After a successful check, install still needs a finished download.
    const auto early = call_on_worker(plugin, "install");
    ASSERT_FALSE(early.result);
    EXPECT_NE(early.result.error().find("Download it first."), std::string::npos) << early.result.error();
    installed.expect_untouched();
}

TEST(UpdaterPluginThreads, DroppingThePluginCancelsAStalledDownloadAndAnswersEveryCommand) {
    auto& c = channel();
    ASSERT_TRUE(c.ready);
    Installed installed;
    Events events;
    auto doc = c.manifest;
    entry(doc)["url"] = c.https("stall/" + c.release_path);
    auto config = config_for(c, installed);
    config.endpoint = c.serve_manifest("stall_then_close", doc.dump());
    // This is longer than every wait in the test, so only dropping the plug-in can end the
    // download within them.
    config.stall_timeout = 120s; // only the cancellation can end this download in time

    std::vector<std::future<Answer>> answers;
    {
        const auto plugin = make_updater_plugin(config, events.sink());
        ASSERT_TRUE(call_on_worker(plugin, "check").result);
        // Both commands are queued without waiting, so the check is still pending behind the
        // stalled download when the plug-in is dropped.
        for (const auto* command : {"download_and_install", "check"}) {
            auto promise = std::make_shared<std::promise<Answer>>();
            answers.push_back(promise->get_future());
            plugin.handle(command, "{}", [promise](std::expected<std::string, CommandError> result) {
                promise->set_value(Answer{text_of(std::move(result)), std::this_thread::get_id()});
            });
        }
        // Wait until the first half has arrived and the server stalls, then let the plug-in go.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool stalled = false;
        while (!stalled && std::chrono::steady_clock::now() < deadline) {
            for (const auto& p : events.taken()) {
                // Any event with bytes downloaded means the server has sent its first part and
                // stalled.
                stalled = stalled || p["downloaded"].get<std::uint64_t>() > 0;
            }
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(stalled) << "the download did not start";
    }
    for (auto& answer : answers) {
        // wait_for(0s) requires each answer to exist the moment the plug-in is destroyed,
        // including the queued check, and each must be a "closing" error.
        ASSERT_EQ(answer.wait_for(0s), std::future_status::ready) << "a command was left unanswered";
        const auto result = answer.get().result;
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find("closing"), std::string::npos) << result.error();
    }
    installed.expect_untouched();
}

} // namespace
} // namespace brindle::updater
