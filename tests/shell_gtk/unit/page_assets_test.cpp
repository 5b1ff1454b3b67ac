// Serving the embedded page: paths, MIME types, missing files and damaged data.

#include "shell/gtk/page_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindle::gtk {
namespace {

// Compresses at quality 5 with the default window into a buffer sized by
// BrotliEncoderMaxCompressedSize plus slack; a failed compression is reported without stopping the
// test.
std::vector<unsigned char> brotli(const std::string& text) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    // `size` goes in as the buffer's capacity and comes back as the bytes written, so the resize
    // below trims the unused tail.
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// Members initialise in declaration order, so each text must stay above the packed field built
// from it.
struct Fixture {
    std::string html = "<!doctype html><title>Brindle</title>";
    std::string script = "console.log('brindle');";
    std::vector<unsigned char> html_packed = brotli(html);
    std::vector<unsigned char> script_packed = brotli(script);
    // Four bytes the test expects not to decode; with a claimed size of 40 they drive the 500
    // answer.
    std::vector<unsigned char> damaged{1, 2, 3, 4};
    // The third value of each entry is the unpacked length the served body should have.
    std::vector<PageFile> files{
        {"/index.html", html_packed, html.size()},
        {"/assets/index-1a2b.js", script_packed, script.size()},
        {"/assets/broken.css", damaged, 40},
    };
};

TEST(PageAssets, ServesEmbeddedFilesByTheirWholePath) {
    const Fixture f;
    const PageResponse index = serve_page_request(f.files, "brindle://app/index.html");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.mime_type, "text/html; charset=utf-8");
    EXPECT_EQ(index.body, f.html);

    // The overlay's query and any fragment do not take part in the lookup.
    EXPECT_EQ(serve_page_request(f.files, "brindle://app/index.html?overlay=1").body, f.html);
    // A fragment is dropped before the lookup just as a query is.
    EXPECT_EQ(serve_page_request(f.files, "brindle://app/index.html#top").body, f.html);

    const PageResponse script = serve_page_request(f.files, "brindle://app/assets/index-1a2b.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.mime_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(script.body, f.script);
}

TEST(PageAssets, AnythingButAnEmbeddedPathIsNotFound) {
    const Fixture f;
    // None of these is rewritten into a match: dot segments, doubled slashes, percent escapes,
    // case and trailing slashes stay as given, and only the host `app` under the brindle scheme
    // counts.
    for (const char* uri :
         {"brindle://app/", "brindle://app/missing.html", "brindle://app/assets/../index.html",
          "brindle://app//index.html", "brindle://app/INDEX.HTML", "brindle://app/index.html/",
          "brindle://other/index.html", "brindle://app.example/index.html", "https://app/index.html",
          "brindle://app/%69ndex.html"}) {
        const PageResponse response = serve_page_request(f.files, uri);
        EXPECT_EQ(response.status, 404) << uri;
        // A miss still carries a plain-text type, so the body is never sniffed as a page.
        EXPECT_EQ(response.mime_type, "text/plain; charset=utf-8") << uri;
    }
}

TEST(PageAssets, ADamagedFileAnswersAnError) {
    const Fixture f;
    const PageResponse response = serve_page_request(f.files, "brindle://app/assets/broken.css");
    EXPECT_EQ(response.status, 500);
    // The error body names the damaged path, so a failure can be traced to its file.
    EXPECT_NE(response.body.find("/assets/broken.css"), std::string::npos);
}

TEST(PageAssets, MimeTypesFollowTheExtension) {
    // Matching ignores case, reads only the last segment's extension (`dir.v2/README` has none),
    // and any unlisted extension such as `gz` falls back to octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/a/b.JS", "text/javascript; charset=utf-8"},
        {"/a/app.mjs", "text/javascript; charset=utf-8"},
        {"/assets/index-9f.css", "text/css; charset=utf-8"},
        {"/icon.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},
        {"/photo.jpeg", "image/jpeg"},
        {"/font.woff2", "font/woff2"},
        {"/data.json", "application/json"},
        {"/favicon.ico", "image/x-icon"},
        {"/README", "application/octet-stream"},
        {"/dir.v2/README", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream"},
    };
    for (const auto& [path, mime] : cases) {
        EXPECT_EQ(mime_type_for_path(path), mime) << path;
    }
}

TEST(PageAssets, PolicyAllowsNothingRemote) {
    const std::string_view csp = PAGE_CONTENT_SECURITY_POLICY;
    for (const char* directive :
         {"default-src 'self'", "script-src 'self'", "style-src 'self'",
          "img-src 'self' data:", "connect-src 'self'", "frame-src 'self'", "object-src 'none'"}) {
        // A plain substring search, so each directive must appear with exactly this spacing and
        // order of sources.
        EXPECT_NE(csp.find(directive), std::string_view::npos) << directive;
    }
    for (const char* loose : {"*", "http:", "https:", "'unsafe-inline'", "'unsafe-eval'", "blob:"}) {
        // Because the search covers the whole text, `*` must not appear anywhere in the policy.
        EXPECT_EQ(csp.find(loose), std::string_view::npos) << loose;
    }
}

} // namespace
} // namespace brindle::gtk
