#pragma once
// Compiled-in settings of the application configuration that the core itself needs.

#include <string_view>

namespace brindle {

// The host name of the product's web site, in lower case. `open_external_url` opens only https addresses
// on it, and the self-update manifest lives on it.
inline constexpr std::string_view WEBSITE_HOST = "brindle.app";

} // namespace brindle
