#include "lib/commands/external_url.hpp"

#include "lib/base/app_config.hpp"
#include "lib/text/unicode_text.hpp"
#include "platform/ascii_text.hpp"

#include <algorithm>

namespace brindle {
namespace {

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                      [](char a, char b) { return a == ascii_lower(b); });
}

// The characters RFC 3986 allows in a URL: the unreserved and reserved ones, and '%' of an escape.
bool is_url_character(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

void append_percent_encoded(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 0x0F];
}

} // namespace

std::expected<std::string, std::string> checked_external_url(std::string_view url) {
    const auto unsupported = [&] { return std::unexpected("Unsupported URL: " + std::string(url)); };
    const std::string_view trimmed = trim_white_space(url);
    if (trimmed.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        return unsupported();
    }
    const std::string origin = "https://" + std::string(WEBSITE_HOST);
    const bool bare_site =
        trimmed.size() == origin.size() && starts_with_ignoring_ascii_case(trimmed, origin);
    // The slash keeps a longer host that merely begins with the site's host from passing.
    if (!bare_site && !starts_with_ignoring_ascii_case(trimmed, origin + "/")) {
        return unsupported();
    }
    std::string address;
    address.reserve(trimmed.size());
    for (const char ch : trimmed) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_url_character(c)) {
            address += ch;
        } else {
            // A space becomes %20 and each UTF-8 byte is encoded on its own, so é becomes %C3%A9;
            // an existing % is kept, so escapes are not encoded twice.
            append_percent_encoded(address, c);
        }
    }
    return address;
}

} // namespace brindle
