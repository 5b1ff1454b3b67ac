/*
 * Writes JSON text by appending to a string. `append_json_string` scans the text once against a
 * 256-entry table and copies unescaped runs whole. `JsonWriter` keeps two flags shared by all its
 * methods to place commas: `first_` marks that the current array or object has no member yet, and
 * `after_key_` marks that a value follows a key's colon. `open`, `close`, `key` and the value
 * methods must be called in JSON nesting order, because no method checks that order.
 */
#include "lib/json_writer.hpp"

#include <array>
#include <charconv>

namespace brindle {

namespace {

// Escape for every byte below 0x20, '"' and '\\'; 0 means "copy as it is".
constexpr std::array<char, 256> escape_table = [] {
    // Zero-initialised, so any byte without an entry, including every byte of 0x80 and above, is
    // copied unchanged and UTF-8 text passes through as it is.
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) {
        table[c] = 'u';
    }
    // These five control characters have short escapes, so they overwrite the 'u' set by the loop.
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The cast to unsigned char keeps bytes of 0x80 and above at indexes 128–255 instead of
        // negative ones.
        const char escape = escape_table[static_cast<unsigned char>(data[i])];
        if (escape == 0) {
            continue;
        }
        // Flushes the plain run before this byte, then restarts the run just after it.
        out.append(data + run_start, i - run_start);
        run_start = i + 1;
        out.push_back('\\');
        out.push_back(escape);
        if (escape == 'u') {
            static constexpr char hex[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(data[i]);
            out.append("00");
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    // The tail after the last escape, or the whole text when nothing needed escaping.
    out.append(data + run_start, size - run_start);
    out.push_back('"');
}

void JsonWriter::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    // The first member inside the new bracket gets no leading comma.
    first_ = true;
}

void JsonWriter::close(char bracket) {
    out_.push_back(bracket);
    // A sibling written after this closing bracket gets a comma.
    first_ = false;
}

// A value straight after a key already follows its colon and takes no comma; otherwise every value
// but the first in its container does.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
}

// Does its own comma check instead of `before_value`, so `after_key_` is set only after the key
// and colon are written.
void JsonWriter::key(std::string_view name) {
    if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonWriter::optional_string(const std::optional<std::string_view>& text) {
    if (text) {
        string(*text);
    } else {
        null();
    }
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    // 24 bytes hold the longest result: 20 digits for the largest uint64, or a sign and 19 digits
    // for the smallest int64.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void JsonWriter::signed_integer(std::int64_t value) {
    before_value();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
    before_value();
    out_.append("null");
}

// The text is appended unchecked, so the caller must pass one complete JSON value.
void JsonWriter::raw(std::string_view json) {
    before_value();
    out_.append(json);
}

} // namespace brindle
