#pragma once
// The rule for the addresses the page may open in the default browser: only https addresses on the
// product's web site. The url comes from the page and is outside input, so what reaches the process
// runner is rebuilt from the checked text and consists of URL characters only.

#include <expected>
#include <string>
#include <string_view>

namespace brindle {

// For an accepted `url`, the address to hand to `open`: the url without its surrounding white space, with
// every byte that may not appear in a URL percent-encoded (control characters, blanks, quotes, angle
// brackets, backslash, caret, backtick, braces, vertical bar and every non-ASCII byte); the rest, letter
// case included, is kept. Otherwise "Unsupported URL: " followed by `url` exactly as received.
std::expected<std::string, std::string> checked_external_url(std::string_view url);

} // namespace brindle
