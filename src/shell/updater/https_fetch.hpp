#pragma once
// One HTTPS GET into memory with libcurl: https only (redirects included), the peer's certificate and
// host name checked, a bound on the size, a stall timeout, a minimum rate, a total time limit, progress,
// and cancellation.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::updater {

struct FetchOptions {
    std::filesystem::path ca_file; // empty: the system's certificate store
    std::chrono::seconds connect_timeout{20};
    std::chrono::seconds stall_timeout{30};
    // Slower than `min_rate` bytes a second for `slow_time` ends the transfer; a rate of zero never does.
    std::uint64_t min_rate = 0;
    std::chrono::seconds slow_time{60};
    std::optional<std::chrono::seconds> total_timeout;
    std::uint64_t max_bytes = 0;
};

// Called on the fetching thread with the bytes received so far and the announced size when known.
using FetchProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// The body of a 200 answer. Errors are phrases that complete "... because ...", e.g. "the server's
// certificate could not be verified (...)". A stop request ends the transfer within about a second.
std::expected<std::vector<std::uint8_t>, std::string> https_get(std::string_view url,
                                                                const FetchOptions& options,
                                                                const FetchProgress& progress,
                                                                std::stop_token stop);

} // namespace brindle::updater
