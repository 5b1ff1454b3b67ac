/*
 * Performs one HTTPS GET into memory with libcurl and turns each failure into a readable phrase.
 * https_get checks the address, initialises curl once per process and configures an easy handle
 * whose write and progress callbacks share one Transfer record, then runs the transfer on the
 * calling thread. on_data stores the body and enforces the size cap, and on_progress watches for a
 * stop request or a stall and forwards progress. describe_failure reads the flags those callbacks
 * left, together with curl's code, to pick the message. Only a 200 answer yields the body.
 */
#include "shell/updater/https_fetch.hpp"

#include "shell/updater/update_channel.hpp"
#include "shell/updater/update_manifest.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace brindle::updater {
namespace {

// Lets unique_ptr release the easy handle on every return path of https_get, including the early
// error returns after the handle was created.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

bool curl_ready() {
    // curl_global_init is not thread-safe on every build, so it runs exactly once.
    static std::once_flag once;
    // Holds the outcome of the single init attempt; a failed init is never retried, so every later
    // call answers false.
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

using Clock = std::chrono::steady_clock;

// State shared by on_data and on_progress through curl's user pointer. It lives on https_get's
// stack for the whole transfer, and describe_failure reads too_large, stalled and last_received
// afterwards to tell why curl stopped.
struct Transfer {
    std::vector<std::uint8_t> body;
    std::uint64_t max_bytes = 0;
    bool too_large = false;
    std::chrono::seconds stall_timeout{};
    // Starts at -1 so the first progress call, even one reporting zero bytes, counts as activity
    // and resets the stall clock.
    curl_off_t last_received = -1;
    Clock::time_point last_activity = Clock::now();
    bool stalled = false;
    const FetchProgress* progress = nullptr;
    std::stop_token stop;
};

// Returning fewer bytes than curl handed over makes curl abort the transfer. too_large records
// that the cap was the cause. Example: with max_bytes 1000 and 900 stored, a 200-byte chunk gives
// 1100 > 1000 and ends the transfer, while a 100-byte chunk landing exactly on 1000 is kept.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The announced size is checked by curl before the body starts; this catches bodies of unannounced
    // size and servers that send more than they announced.
    if (transfer.body.size() + n > transfer.max_bytes) {
        transfer.too_large = true;
        return 0;
    }
    transfer.body.insert(transfer.body.end(), data, data + n);
    return n;
}

// Any nonzero return makes curl abort with CURLE_ABORTED_BY_CALLBACK. A stop request and a stall
// both use it, so stalled is what lets describe_failure tell them apart.
int on_progress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.stop.stop_requested()) {
        return 1;
    }
    // curl calls this about once a second even while nothing arrives, so a stall is seen within a second
    // of the limit. (curl's own low-speed limit averages over several seconds and reacts much later.)
    const auto now = Clock::now();
    // Any change in the received count counts as activity. Example: with a 30-second stall timeout
    // and received stuck at 4096 from t=10s, the first call after t=40s aborts the transfer.
    if (received != transfer.last_received) {
        transfer.last_received = received;
        transfer.last_activity = now;
    } else if (now - transfer.last_activity > transfer.stall_timeout) {
        transfer.stalled = true;
        return 1;
    }
    // An empty std::function is skipped. A total of zero or less means the size is not known yet,
    // so it is passed on as nullopt.
    if (*transfer.progress) {
        (*transfer.progress)(static_cast<std::uint64_t>(received),
                             total > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                                       : std::nullopt);
    }
    return 0;
}

// Adds curl's error-buffer text in parentheses only when curl wrote something there. The buffer
// starts zeroed, so an untouched buffer adds nothing.
std::string with_detail(std::string text, const char* detail) {
    if (detail != nullptr && *detail != '\0') {
        text += " (";
        text += detail;
        text += ")";
    }
    return text;
}

// The callback flags are checked before the curl code because the code alone is ambiguous: a cap
// hit in on_data surfaces as a write error, and a stall surfaces as an abort by callback.
std::string describe_failure(CURLcode code, const char* detail, const Transfer& transfer,
                             const FetchOptions& options, Clock::duration elapsed) {
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return "it is larger than the limit of " + std::to_string(options.max_bytes) + " bytes";
    }
    if (transfer.stalled) {
        return "the server stopped answering for more than " + std::to_string(options.stall_timeout.count()) +
               " seconds";
    }
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The first address was checked before the transfer, so this is a redirect elsewhere.
        return "the server redirected to an address that is not https";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return with_detail("the server's certificate could not be verified", detail);
    case CURLE_SSL_CONNECT_ERROR:
        return with_detail("no secure connection could be made", detail);
    case CURLE_OPERATION_TIMEDOUT:
        // One code for the connect timeout, the rate and the total limit: the clock tells the total limit,
        // data received so far tells the rate from a server that never answered.
        if (options.total_timeout && elapsed >= *options.total_timeout) {
            return "it took longer than the limit of " + std::to_string(options.total_timeout->count()) +
                   " seconds";
        }
        if (options.min_rate > 0 && transfer.last_received > 0) {
            return "the server sent less than " + std::to_string(options.min_rate) + " bytes a second for " +
                   std::to_string(options.slow_time.count()) + " seconds";
        }
        return with_detail("the server stopped answering", detail);
    case CURLE_PARTIAL_FILE:
        return "the server ended the transfer before it was complete";
    case CURLE_TOO_MANY_REDIRECTS:
        return "the server redirected too many times";
    // Reached only when stalled is false, so the abort came from a stop request.
    case CURLE_ABORTED_BY_CALLBACK:
        return "Brindle is closing";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return with_detail("the server could not be reached", detail);
    default:
        return with_detail(curl_easy_strerror(code), detail);
    }
}

} // namespace

// Blocks the calling thread for the whole transfer. The scheme check and library init come before
// any handle exists. All options are applied before their combined result is checked, and a stop
// that was already requested is honoured before any connection opens.
std::expected<std::vector<std::uint8_t>, std::string> https_get(std::string_view url,
                                                                const FetchOptions& options,
                                                                const FetchProgress& progress,
                                                                std::stop_token stop) {
    if (!is_https_url(url)) {
        return std::unexpected("the address \"" + std::string(url) + "\" is not an https address");
    }
    if (!curl_ready()) {
        return std::unexpected("the network library could not be initialised");
    }
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        return std::unexpected("the network library could not start a transfer");
    }
    CURL* curl = handle.get();
    Transfer transfer;
    transfer.max_bytes = options.max_bytes;
    transfer.progress = &progress;
    transfer.stop = stop;
    transfer.stall_timeout = options.stall_timeout;
    // curl writes its detailed message here. It is zero-initialised, so a failure that leaves no
    // detail gives with_detail an empty string.
    char error[CURL_ERROR_SIZE] = {};
    const std::string address(url);
    const std::string ca_file = options.ca_file.string();
    const std::string user_agent = "Brindle/" + std::string(CURRENT_VERSION);

    // set stays true only if every setopt succeeds; after the first failure the short-circuit &&
    // skips the remaining calls.
    bool set = true;
    const auto opt = [&](CURLoption option, auto value) {
        set = set && curl_easy_setopt(curl, option, value) == CURLE_OK;
    };
    opt(CURLOPT_ERRORBUFFER, error);
    opt(CURLOPT_URL, address.c_str());
    // Limiting both the first request and redirects to https is what lets describe_failure read an
    // unsupported-protocol error as a redirect elsewhere.
    opt(CURLOPT_PROTOCOLS_STR, "https");
    opt(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    opt(CURLOPT_FOLLOWLOCATION, 1L);
    opt(CURLOPT_MAXREDIRS, 5L);
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name.
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) {
        opt(CURLOPT_CAINFO, ca_file.c_str());
    }
    // Stops curl from using signals for its timeouts, which matters when the transfer runs on a
    // thread other than the main one.
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_USERAGENT, user_agent.c_str());
    opt(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    // With a minimum rate of zero no low-speed limit is set, and only the stall timeout watches
    // slow servers.
    if (options.min_rate > 0) {
        opt(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.min_rate));
        opt(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.slow_time.count()));
    }
    if (options.total_timeout) {
        opt(CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout->count()));
    }
    opt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    opt(CURLOPT_WRITEFUNCTION, on_data);
    opt(CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default. Turning them on is what lets on_progress see stop
    // requests and stalls.
    opt(CURLOPT_NOPROGRESS, 0L);
    opt(CURLOPT_XFERINFOFUNCTION, on_progress);
    opt(CURLOPT_XFERINFODATA, &transfer);
    if (!set) {
        return std::unexpected("the network library refused Brindle's transfer settings");
    }
    if (stop.stop_requested()) {
        return std::unexpected("Brindle is closing");
    }

    const auto started = Clock::now();
    // Restarts the stall clock here, so the time spent on setup does not count toward
    // stall_timeout.
    transfer.last_activity = started;
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        return std::unexpected(describe_failure(code, error, transfer, options, Clock::now() - started));
    }
    long status = 0;
    // curl does not treat 4xx or 5xx answers as errors in this setup, so their bodies arrive and
    // are rejected here. Because redirects are followed, this is the final server's status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        return std::unexpected("the server answered with HTTP status " + std::to_string(status));
    }
    return std::move(transfer.body);
}

} // namespace brindle::updater
