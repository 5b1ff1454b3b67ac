/*
 * Serves the embedded page files: a request URI under the page origin is cut to its path, matched
 * exactly against the file table and Brotli-decompressed into a buffer of the recorded size. The
 * answer's MIME type comes from the path's extension; an unmatched request gets a plain-text 404
 * and a damaged file a 500.
 */
#include "shell/gtk/page_assets.hpp"

#include "platform/ascii_text.hpp"
#include "shell/gtk/app_config.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace brindle::gtk {

namespace {

// Keys are lowercase with their dot, because only the path's side is lowered before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> MIME_TYPES{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},
}};

PageResponse not_found(std::string_view path) {
    return {404, "text/plain; charset=utf-8", "Brindle has no page file " + std::string(path) + "."};
}

} // namespace

// Only the last dot of the last segment counts: "/assets/Logo.PNG" gives ".PNG", which matches
// ".png" as image/png, while "/a.b/readme" has no dot in its name and falls back to octet-stream.
std::string_view mime_type_for_path(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const auto& [known, mime] : MIME_TYPES) {
            // equal also compares lengths, so ".json" is never taken for ".js".
            if (std::ranges::equal(extension, known, [](char a, char b) { return ascii_lower(a) == b; })) {
                return mime;
            }
        }
    }
    return "application/octet-stream";
}

std::expected<std::string, std::string> decompress_page_file(const PageFile& file) {
    std::string out(file.size, '\0');
    // In and out: the buffer's capacity going in, the bytes written coming out; a short result
    // counts as damage just like a decoder error.
    std::size_t decoded = file.size;
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        file.brotli.size(), file.brotli.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
        return std::unexpected("the embedded file " + std::string(file.path) + " is damaged");
    }
    return out;
}

PageResponse serve_page_request(std::span<const PageFile> files, std::string_view uri) {
    const std::string prefix = page_origin() + "/";
    if (!uri.starts_with(prefix)) {
        return not_found(uri);
    }
    // The prefix's own slash is kept: "<origin>/index.html?v=2" becomes "/index.html?v=2", then
    // "/index.html" once the query or fragment is cut.
    std::string_view path = uri.substr(prefix.size() - 1);
    path = path.substr(0, path.find_first_of("?#"));
    const auto file = std::ranges::find(files, path, &PageFile::path);
    if (file == files.end()) {
        return not_found(path);
    }
    auto body = decompress_page_file(*file);
    if (!body) {
        return {500, "text/plain; charset=utf-8", "Brindle could not read its page: " + body.error() + "."};
    }
    return {200, std::string(mime_type_for_path(path)), std::move(*body)};
}

} // namespace brindle::gtk
