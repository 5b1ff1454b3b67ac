#pragma once
// The page embedded in the executable: every file of the built page folder, Brotli-compressed at build
// time (see cmake/page_embed.cmake), looked up by its path and served on Brindle's own scheme with its MIME
// type and a strict Content-Security-Policy. Lookups match the whole path exactly against the table, so no
// request can name anything but an embedded file.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace brindle::gtk {

// One embedded file. `path` starts with a slash ("/index.html", "/assets/index-1a2b.js").
struct PageFile {
    std::string_view path;
    std::span<const unsigned char> brotli;
    std::size_t size = 0; // the decompressed size
};

// The policy every page response carries: nothing remote may be loaded, framed or connected to; images may
// also come from data: addresses (the clips' previews).
inline constexpr std::string_view PAGE_CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; frame-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'";

// The MIME type for a path, from its extension; text types carry the UTF-8 charset.
std::string_view mime_type_for_path(std::string_view path);

struct PageResponse {
    int status = 200;
    std::string mime_type;
    std::string body;
};

// The response for `uri` (which must name Brindle's scheme and page host): the decompressed file, or a
// plain-text 404 when no embedded file has that path; a file that fails to decompress answers 500.
PageResponse serve_page_request(std::span<const PageFile> files, std::string_view uri);

// The decompressed bytes of one file.
std::expected<std::string, std::string> decompress_page_file(const PageFile& file);

} // namespace brindle::gtk
